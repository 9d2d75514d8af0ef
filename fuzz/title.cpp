// The title parser (shell/attention_policy.h parse_title) on any text.
//
// Properties: a caller is named only with a call, is a piece of the title of
// at most `k_caller_max_characters` characters, and is UTF-8 whenever the
// title is (the engine hands titles over as UTF-8; the caller goes into a
// notification's body).

#include "fuzz_check.h"

#include "shell/attention_policy.h"
#include "unicode/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const title = orva::fuzz::as_text(data, size);
    auto const info = orva::shell::parse_title(title);

    std::string_view const caller = info.caller;
    ORVA_FUZZ_CHECK(info.calling || caller.empty(), title, caller);
    ORVA_FUZZ_CHECK(caller.empty() || title.find(caller) != std::string_view::npos, title, caller);
    ORVA_FUZZ_CHECK(orva::unicode::decode_utf8(caller).size() <= orva::shell::k_caller_max_characters, title,
                    caller);
    if (orva::unicode::is_valid_utf8(title)) {
        ORVA_FUZZ_CHECK(orva::unicode::is_valid_utf8(caller), title, caller);
    }
    return 0;
}
