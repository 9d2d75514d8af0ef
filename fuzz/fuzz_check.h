#pragma once
// What the fuzz targets share: the input as text, split into its parts, and
// the check of a property beyond "no crash". A broken property prints what
// broke and the texts involved, then aborts: libFuzzer reports the abort as a
// crash and keeps the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace orva::fuzz {

inline std::string_view as_text(std::uint8_t const* data, std::size_t size) {
    return {reinterpret_cast<char const*>(data), size};
}

// The text before the first NUL byte and, when there is one, the text after
// it: the way a target takes two inputs from one.
inline std::pair<std::string_view, std::optional<std::string_view>> split_at_nul(std::string_view text) {
    auto const nul = text.find('\0');
    if (nul == std::string_view::npos) {
        return {text, std::nullopt};
    }
    return {text.substr(0, nul), text.substr(nul + 1)};
}

// A text shown in a report: printable ASCII as is, every other byte escaped.
inline void print_escaped(std::string_view text) {
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", byte);
        }
    }
}

[[noreturn]] inline void report(char const* file, int line, char const* property,
                                std::initializer_list<std::string_view> texts) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
    for (auto text : texts) {
        std::fputs("  \"", stderr);
        print_escaped(text);
        std::fputs("\"\n", stderr);
    }
    std::abort();
}

} // namespace orva::fuzz

// ORVA_FUZZ_CHECK(condition, texts...): the texts (string views) are printed
// when the condition does not hold.
#define ORVA_FUZZ_CHECK(condition, ...)                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::orva::fuzz::report(__FILE__, __LINE__, #condition, {__VA_ARGS__});                             \
        }                                                                                                    \
    } while (false)
