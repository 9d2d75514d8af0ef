/*
 * Decides whether and how an address from a platform page is handed to the desktop, and starts
 * what it decides. `external_command` runs its checks in a fixed order, each able to return none
 * early, and otherwise yields a program with its arguments. `open_external` supplies the real
 * search-path lookup, spawns the result detached and ignores whether it started.
 */
#include "shell/external_opener.h"

#include <algorithm>
#include <array>

#include "system/process.h"
#include "unicode/utf8.h"
#include "url/url.h"

namespace orva::shell {

namespace {

// Any other scheme that parses still stops at step 3.
constexpr std::array<std::string_view, 4> k_external_schemes = {"tel", "http", "https", "mailto"};

// Step 4: every character U+0020 or above and outside U+007F..U+009F; bytes
// that are no UTF-8 fail too, so nothing reaches the opener undecoded.
bool has_only_safe_characters(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // An invalid sequence ends the scan at once. Otherwise `length` moves `pos` past the
        // character's bytes.
        auto const character = unicode::decode_utf8_at(text, pos);
        if (!character.valid || character.code_point < 0x20 ||
            (character.code_point >= 0x7F && character.code_point <= 0x9F)) {
            return false;
        }
        pos += character.length;
    }
    return true;
}

} // namespace

std::optional<std::vector<std::string>> external_command(std::string_view url, ProgramLookup const& on_path) {
    // 1.
    if (url == k_macos_microphone_settings) {
        return std::nullopt;
    }
    // 2.
    if (url == k_windows_microphone_settings) {
        if (!on_path(k_microphone_settings_program)) {
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(k_microphone_settings_program),
                                        std::string(k_microphone_settings_panel)};
    }
    // 3.
    auto const parsed = url::parse(url);
    // Only the scheme is taken from the parse. Step 4 and the opener see the original text, not a
    // serialized form.
    if (!parsed || std::ranges::find(k_external_schemes, parsed->scheme()) == k_external_schemes.end()) {
        return std::nullopt;
    }
    // 4.
    if (!has_only_safe_characters(url)) {
        return std::nullopt;
    }
    // 5.
    return std::vector<std::string>{std::string(k_url_opener), std::string(url)};
}

void open_external(std::string_view url) {
    auto const command =
        external_command(url, [](std::string_view program) { return system::is_program_on_path(program); });
    if (command) {
        (void)system::spawn_detached(*command);
    }
}

} // namespace orva::shell
