#pragma once
// The root certificates compiled into the program by tools/gen_roots.py.
// Each build variant of the client links its own generated definition.

#include <cstddef>
#include <span>

namespace orva::http::detail {

struct EmbeddedRoots {
    // DER encodings back to back.
    std::span<unsigned char const> der;
    std::size_t count = 0;
};

EmbeddedRoots embedded_roots();

} // namespace orva::http::detail
