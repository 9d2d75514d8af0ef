// open_external's argument rule (shell/external_opener.h external_command)
// on any text a page can hand over.
//
// Properties of every command it decides on: either the microphone settings
// for their one address, or the URL opener with the text unchanged as its
// one argument, which cannot be read as an option (no leading "-"), parses
// as a URL of an accepted scheme, and holds no control character.

#include "fuzz_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/external_opener.h"
#include "unicode/utf8.h"
#include "url/url.h"

namespace {

using namespace orva::shell;

bool has_control_character(std::string_view text) {
    for (char32_t c : orva::unicode::decode_utf8(text)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return true;
        }
    }
    return false;
}

void check_command(std::string_view text, bool program_found) {
    auto const command = external_command(text, [program_found](std::string_view) { return program_found; });
    if (!command) {
        return;
    }
    if (text == k_windows_microphone_settings) {
        std::vector<std::string> const settings{std::string(k_microphone_settings_program),
                                                std::string(k_microphone_settings_panel)};
        ORVA_FUZZ_CHECK(program_found && *command == settings, text);
        return;
    }
    ORVA_FUZZ_CHECK(command->size() == 2, text);
    ORVA_FUZZ_CHECK((*command)[0] == k_url_opener, text, (*command)[0]);
    std::string const& argument = (*command)[1];
    ORVA_FUZZ_CHECK(argument == text, text, argument);
    ORVA_FUZZ_CHECK(!argument.empty() && !argument.starts_with('-'), text);
    ORVA_FUZZ_CHECK(orva::unicode::is_valid_utf8(argument), text);
    ORVA_FUZZ_CHECK(!has_control_character(argument), text);
    auto const url = orva::url::parse(argument);
    static constexpr std::string_view k_schemes[] = {"tel", "http", "https", "mailto"};
    ORVA_FUZZ_CHECK(url && std::ranges::find(k_schemes, url->scheme()) != std::end(k_schemes), text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);
    check_command(text, true);
    check_command(text, false);
    return 0;
}
