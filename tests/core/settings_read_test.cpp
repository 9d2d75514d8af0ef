// Reading the settings file: what is accepted, and every fault that makes the
// whole file unusable.

#include "core/settings.h"

#include <gtest/gtest.h>

#include "json/strict_json.h"

#include <string>

namespace orva::core {
namespace {

// Checks parse_settings from both sides: one table of texts that must each yield std::nullopt, one
// table of texts with the exact Settings each must give, and a probe of nesting depth inside an
// unknown value. The accepted table shows that a file may be an object with named keys or an array
// with fields in a fixed order (version, active, auto_open, servers, window), and that the two
// forms can mix at each level. Every accepted case is compared as a whole record, so a stray
// default fails it. Each loop wraps its checks in SCOPED_TRACE so a failure names its case.
TEST(settings_read, faults_make_the_whole_file_unusable) {
    // text is a std::string, not a char pointer, so the cases built with an explicit length keep
    // their NUL bytes and whatever follows them.
    struct Case {
        char const* name;
        std::string text;
    };
    // Any one fault, even inside a key the reader does not know, must reject the whole file rather
    // than give a partial record. The explicit lengths count every byte: "{}\0" is 3; "{}\0{}" is
    // 5; the auto_open case is 20 characters, then the NUL, then " and more" (9) for 30.
    Case const k_cases[] = {
        // Not one JSON value with only white space around it.
        {"empty file", ""},
        {"white space only", " \n\t\r"},
        {"not JSON", "réglages"},
        {"comment", "{/* note */}"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"second value", "{} {}"},
        {"stray character", "{}x"},
        {"trailing comma", "{},"},
        {"NUL after the value", std::string("{}\0", 3)},
        {"NUL then a second value", std::string("{}\0{}", 5)},
        {"NUL then any text", std::string("{\"auto_open\": false}\0 and more", 30)},
        // Leniencies some JSON readers have.
        {"raw tab inside a string", "{\"active\": \"a\tb\"}"},
        {"single quotes", "{'active': ''}"},
        {"leading zero", R"({"version": 01})"},
        {"plus sign", R"({"version": +1})"},
        {"fraction without digits", R"({"window": {"width": 1., "height": 920}})"},
        {"NaN", R"({"window": {"width": NaN, "height": 920}})"},
        {"form feed is no JSON white space", "{}\f"},
        {"no-break space is no JSON white space", "{}\xC2\xA0"},
        // Not valid UTF-8, wherever it stands.
        {"invalid byte in a known string", "{\"active\": \"\xFF\"}"},
        {"invalid byte in an unknown key's value", "{\"note\": \"caf\xE9\"}"},
        {"truncated sequence at the end", "{} \xC3"},
        {"overlong encoding", "{\"active\": \"\xC0\xAF\"}"},
        {"encoded surrogate", "{\"active\": \"\xED\xA0\x80\"}"},
        {"escaped lone surrogate", "{\"active\": \"\\ud800\"}"},
        // Not a record.
        {"top-level string", "\"https://a.example/\""},
        {"top-level number", "1"},
        {"top-level null", "null"},
        {"server given as a string", R"({"servers": ["https://a.example/"]})"},
        {"servers given as an object", R"({"servers": {"url": "https://a.example/"}})"},
        {"window given as a number", R"({"window": 1440})"},
        // Required fields.
        {"server without url", R"({"servers": [{"label": "A"}]})"},
        {"server as an empty array", R"({"servers": [[]]})"},
        {"window without width", R"({"window": {"height": 920}})"},
        {"window without height", R"({"window": {"width": 1440}})"},
        {"window array without height", R"({"window": [1440]})"},
        {"second server without url after a good one",
         R"({"servers": [{"url": "https://a.example/"}, {"label": "B"}]})"},
        // Extra positional elements.
        {"settings array with a sixth element", R"([1, "", true, [], [1440, 920, false, 1.0], 0])"},
        {"server array with a sixth element", R"({"servers": [["https://a.example/", "", 0, 0, 0, 0]]})"},
        {"window array with a fifth element", R"({"window": [1440, 920, false, 1.0, 1]})"},
        // A key twice in one object, at any depth.
        {"duplicate top-level key", R"({"auto_open": true, "auto_open": true})"},
        {"duplicate key in a server",
         R"({"servers": [{"url": "https://a.example/", "url": "https://a.example/"}]})"},
        {"duplicate key in the window", R"({"window": {"width": 1, "height": 2, "height": 2}})"},
        {"duplicate unknown key", R"({"note": 1, "note": 1})"},
        {"duplicate key inside an unknown value", R"({"note": {"a": 1, "a": 2}})"},
        // Strict types: unsigned integers.
        {"last_ok negative", R"({"servers": [{"url": "https://a.example/", "last_ok": -1}]})"},
        {"last_ok minus zero", R"({"servers": [{"url": "https://a.example/", "last_ok": -0}]})"},
        {"last_ok fraction", R"({"servers": [{"url": "https://a.example/", "last_ok": 1.5}]})"},
        {"last_ok whole number written with a fraction",
         R"({"servers": [{"url": "https://a.example/", "last_ok": 1.0}]})"},
        {"last_ok exponent", R"({"servers": [{"url": "https://a.example/", "last_ok": 1e2}]})"},
        {"last_latency_ms above 64 bits",
         R"({"servers": [{"url": "https://a.example/", "last_latency_ms": 18446744073709551616}]})"},
        {"last_opened as a string", R"({"servers": [{"url": "https://a.example/", "last_opened": "0"}]})"},
        {"version above 32 bits", R"({"version": 4294967296})"},
        {"version negative", R"({"version": -1})"},
        {"version fraction", R"({"version": 1.5})"},
        {"version as a string", R"({"version": "1"})"},
        // Strict types: strings, booleans, floats.
        {"active as a number", R"({"active": 1})"},
        {"url as a number", R"({"servers": [{"url": 1}]})"},
        {"auto_open as a number", R"({"auto_open": 1})"},
        {"auto_open as a string", R"({"auto_open": "true"})"},
        {"maximized as a number", R"({"window": {"width": 1, "height": 2, "maximized": 0}})"},
        {"width as a string", R"({"window": {"width": "1440", "height": 920}})"},
        {"zoom as a boolean", R"({"window": {"width": 1440, "height": 920, "zoom": true}})"},
        {"float beyond double range", R"({"window": {"width": 1e400, "height": 920}})"},
        // Null is accepted nowhere.
        {"version null", R"({"version": null})"},
        {"active null", R"({"active": null})"},
        {"auto_open null", R"({"auto_open": null})"},
        {"servers null", R"({"servers": null})"},
        {"window null", R"({"window": null})"},
        {"url null", R"({"servers": [{"url": null}]})"},
        {"label null", R"({"servers": [{"url": "https://a.example/", "label": null}]})"},
        {"last_ok null", R"({"servers": [{"url": "https://a.example/", "last_ok": null}]})"},
        {"width null", R"({"window": {"width": null, "height": 920}})"},
        {"zoom null", R"({"window": {"width": 1440, "height": 920, "zoom": null}})"},
        {"null in the positional form", R"([null])"},
    };
    // Between them the groups fix the limits the reader keeps: at most 5 positional settings, 5
    // server and 4 window elements; version must fit 32 unsigned bits and last_ok and the like 64;
    // integer fields refuse -0, 1.0 and 1e2.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Comparing with std::nullopt requires that no partial Settings comes back for any of
        // these texts.
        EXPECT_EQ(parse_settings(c.text), std::nullopt);
    }
}

// A default-constructed Settings with only version set; with_version(0) is the expected value
// whenever a text sets nothing else, so every default the reader fills in must equal default
// construction.
Settings with_version(std::uint32_t version) {
    Settings settings;
    settings.version = version;
    return settings;
}

// full is the expected value for four texts: the object form, the same keys reordered, the
// positional form and a mix of both, so all four must fill the same fields.
TEST(settings_read, accepted_files_and_their_values) {
    // The label holds a non-ASCII character, so these cases also check that UTF-8 text in strings
    // comes through unchanged.
    ServerProfile const full_server{.url = "https://a.example/",
                                    .label = "Université",
                                    .last_ok = 1700000000,
                                    .last_latency_ms = 42,
                                    .last_opened = 1700000100};
    Settings full;
    full.version = 3;
    full.active = "https://a.example/";
    full.auto_open = false;
    full.servers = {full_server};
    // width has a fraction while the texts write height as 700 or 700.0, so an integer literal
    // must read into a double field too.
    full.window = {.width = 1000.5, .height = 700.0, .maximized = true, .zoom = 1.25};

    // Only the url is set; label and the three counters keep their member defaults, which the
    // texts giving only a url must match.
    Settings bare_server = with_version(0);
    bare_server.servers = {ServerProfile{.url = "https://a.example/"}};

    // Only the size is set; maximized and zoom keep their defaults, matching texts that give two
    // window values.
    Settings small_window = with_version(0);
    small_window.window = {.width = 1000.0, .height = 700.0};

    struct Case {
        char const* name;
        std::string text;
        Settings expected;
    };
    Case const k_cases[] = {
        // Missing keys take their defaults; a missing version is 0.
        {"empty object", "{}", with_version(0)},
        {"empty array", "[]", with_version(0)},
        {"white space around the value", " \t\r\n{}\n\t\r ", with_version(0)},
        {"full object",
         R"({"version": 3, "active": "https://a.example/", "auto_open": false,
             "servers": [{"url": "https://a.example/", "label": "Université", "last_ok": 1700000000,
                          "last_latency_ms": 42, "last_opened": 1700000100}],
             "window": {"width": 1000.5, "height": 700, "maximized": true, "zoom": 1.25}})",
         full},
        {"keys in another order",
         R"({"window": {"zoom": 1.25, "maximized": true, "height": 700, "width": 1000.5},
             "servers": [{"last_opened": 1700000100, "last_latency_ms": 42, "last_ok": 1700000000,
                          "label": "Université", "url": "https://a.example/"}],
             "auto_open": false, "active": "https://a.example/", "version": 3})",
         full},
        {"full positional form",
         R"([3, "https://a.example/", false,
             [["https://a.example/", "Université", 1700000000, 42, 1700000100]],
             [1000.5, 700, true, 1.25]])",
         full},
        {"mixed forms",
         R"({"version": 3, "active": "https://a.example/", "auto_open": false,
             "servers": [["https://a.example/", "Université", 1700000000, 42, 1700000100]],
             "window": [1000.5, 700.0, true, 1.25]})",
         full},
        {"server array with only the url", R"({"servers": [["https://a.example/"]]})", bare_server},
        {"server object with only the url", R"({"servers": [{"url": "https://a.example/"}]})", bare_server},
        {"window array with only the size", R"({"window": [1000, 700]})", small_window},
        {"window object with only the size", R"({"window": {"width": 1e3, "height": 7E+2}})", small_window},
        {"settings array cut after the servers", R"([0, "", true, [["https://a.example/"]]])", bare_server},
        // Unknown keys are skipped whatever their value; keys are case-sensitive.
        {"unknown keys everywhere",
         R"({"theme": {"deep": [1, {"x": null}, [[]]], "y": -1.5e-3}, "legacy": null,
             "servers": [{"url": "https://a.example/", "pinned": [true, null]}],
             "window": {"width": 1000, "height": 700, "monitor": {"name": "DP-1"}}})",
         [&] {
             // The unknown keys sit beside known ones at all three levels, so the expected value
             // is the known fields alone: small_window's size plus bare_server's single server.
             Settings expected = small_window;
             expected.servers = bare_server.servers;
             return expected;
         }()},
        {"key in another case is unknown", R"({"Auto_Open": false, "VERSION": 9})", with_version(0)},
        // Range limits that still fit.
        {"largest version", R"({"version": 4294967295})", with_version(4294967295)},
        {"largest unsigned 64-bit",
         R"({"servers": [{"url": "https://a.example/", "last_ok": 18446744073709551615}]})",
         [&] {
             // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value; the u suffix
             // makes the literal an unsigned type.
             Settings expected = bare_server;
             expected.servers[0].last_ok = 18446744073709551615u;
             return expected;
         }()},
        // Floats take any JSON number, negative and huge integers included.
        {"floats from integers of every kind", R"({"window": [-5, 18446744073709551616]})",
         [] {
             // -5 and 2^64, one past the largest unsigned 64-bit value, both read into doubles;
             // 2^64 is exactly representable, so the equality holds.
             Settings expected = with_version(0);
             expected.window = {.width = -5.0, .height = 18446744073709551616.0};
             return expected;
         }()},
        // Escapes in strings.
        {"escaped characters", R"({"active": "\u00e9\"\\\/\n"})",
         [] {
             Settings expected = with_version(0);
             expected.active = "é\"\\/\n";
             return expected;
         }()},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_settings(c.text);
        // If a text is rejected, ASSERT_TRUE ends the whole test before *parsed is read, so the
        // later cases of the table do not run.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

// note_nested(n) puts n nested arrays under an unknown key, so the text reaches n + 1 levels; n =
// k_max_json_depth - 1 exactly reaches the limit and parses with only the version defaulted, while
// one more array is refused.
TEST(settings_read, deep_nesting_in_an_unknown_value_is_bounded_and_does_not_crash) {
    auto note_nested = [](std::size_t depth) {
        return "{\"note\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The settings object itself is the first level.
    EXPECT_EQ(parse_settings(note_nested(json::k_max_json_depth - 1)), with_version(0));
    EXPECT_EQ(parse_settings(note_nested(json::k_max_json_depth)), std::nullopt);
    // A depth of 100000 must also come back as nullopt, not end the process.
    EXPECT_EQ(parse_settings(note_nested(100000)), std::nullopt);
}

} // namespace
} // namespace orva::core
