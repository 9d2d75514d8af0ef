#pragma once
// Bytes in standard base64 with padding, as minisign writes its keys and
// signatures: for the tests and fuzz targets that build such texts.

#include <sodium.h>

#include <string>
#include <string_view>

namespace orva::testing {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

} // namespace orva::testing
