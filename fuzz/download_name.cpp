// The download-name rule (shell/download_naming.h) on any suggested name and
// URL.
//
// Input: the suggested name; when it holds a NUL byte, the text after the
// first one is the download's URL.
//
// Properties of the name and of its numbered forms (" (1)" … " (999)"),
// under the engine's limit and under a smaller one: never empty, "." or "..",
// no "/" and no NUL, at most the limit in bytes, valid UTF-8.

#include "fuzz_check.h"

#include <string>

#include "shell/download_naming.h"
#include "unicode/utf8.h"

namespace {

using namespace orva::shell;

void check_name(std::string const& name, std::size_t limit, std::string_view suggested,
                std::string_view url) {
    ORVA_FUZZ_CHECK(!name.empty() && name != "." && name != "..", suggested, url, name);
    ORVA_FUZZ_CHECK(name.find('/') == std::string::npos, suggested, url, name);
    ORVA_FUZZ_CHECK(name.find('\0') == std::string::npos, suggested, url, name);
    ORVA_FUZZ_CHECK(name.size() <= limit, suggested, url, name);
    ORVA_FUZZ_CHECK(orva::unicode::is_valid_utf8(name), suggested, url, name);
}

void check_with_limit(std::string_view suggested, std::string_view url, std::size_t limit) {
    std::string const name = download_file_name(suggested, url, limit);
    check_name(name, limit, suggested, url);
    for (unsigned number : {1U, 2U, 10U, k_max_download_number}) {
        check_name(numbered_file_name(name, number, limit), limit, suggested, url);
    }
    // The extension is a piece of the end of the name.
    std::string_view const extension = file_name_extension(name);
    ORVA_FUZZ_CHECK(std::string_view(name).ends_with(extension), name, extension);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto const [suggested, url] = orva::fuzz::split_at_nul(orva::fuzz::as_text(data, size));
    std::string_view const url_text = url.value_or(std::string_view());

    check_with_limit(suggested, url_text, k_download_name_limit);
    // A smaller limit, from 32 bytes (room for the fallback name numbered),
    // so that short inputs get shortened as well.
    check_with_limit(suggested, url_text, 32 + (suggested.size() + url_text.size()) % 96);

    (void)url_path_file_name(url_text);
    return 0;
}
