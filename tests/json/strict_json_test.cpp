// The one strict JSON reading: what it refuses that the JSON library alone
// would accept, and that it gives the library's value otherwise.

#include "json/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::json {
namespace {

using nlohmann::json;

// depth opening brackets followed by depth closing brackets. Depth 3 gives [[[]]], three arrays
// nested one in another.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each level opens an object with key a. Depth 2 gives {"a":{"a":1}}, so the number 1 sits inside
// two objects.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(parse_json_strictly, refuses_what_is_not_exactly_one_json_value) {
    struct Case {
        char const* name;
        std::string text;
    };
    // positive is a complete, valid object. Appending a NUL and more text must still be refused,
    // even though the part before the NUL would parse on its own.
    std::string const positive = R"({"service":"orva-web","reachable":true,"backend_reachable":true})";
    Case const k_cases[] = {
        {"empty", ""},
        {"white space only", " \r\n\t"},
        {"not JSON", "<!doctype html>"},
        {"cut short", R"({"a": [1, 2)"},
        {"comment", "/* c */ {}"},
        // The JSON library would stop at a NUL byte and read what stands before it.
        {"NUL then any text", positive + std::string("\0garbage", 8)},
        {"NUL then a second value", std::string("{}\0{}", 5)},
        {"NUL at the end", std::string("{}\0", 3)},
        {"NUL before the value", std::string("\0{}", 3)},
        {"raw NUL inside a string", std::string("[\"a\0b\"]", 7)},
        // The JSON library would skip a byte-order mark.
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"byte-order mark after white space", " \xEF\xBB\xBF{}"},
        {"second value", "{} {}"},
        {"stray character", "[]x"},
        {"invalid UTF-8 inside a string", "[\"caf\xE9\"]"},
        {"invalid UTF-8 after the value", "{} \xC3"},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
        {"escaped lone surrogate", R"(["\ud800"])"},
        // The JSON library would keep the last of two equal keys.
        {"key twice", R"({"version": "0.4.4", "version": "9.9.9"})"},
        {"key twice, once escaped", R"({"a": 1, "\u0061": 2})"},
        {"key twice with other keys between", R"({"a": 1, "b": 2, "c": 3, "a": 1})"},
        {"key twice in an object inside an array", R"([{"x": 0}, {"a": 1, "a": 1}])"},
        {"key twice deep inside", R"({"a": {"b": [{"c": {"d": 1, "d": 2}}]}})"},
        // Nesting beyond the bound, however deep.
        {"arrays one level too deep", nested_arrays(k_max_json_depth + 1)},
        {"objects one level too deep", nested_objects(k_max_json_depth + 1)},
        {"a hostile depth", nested_arrays(1'000'000)},
        {"a hostile depth left open", std::string(1'000'000, '[')},
    };
    // Every case must give nullopt, never a value read from part of the text.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_json_strictly(c.text), std::nullopt);
    }
}

TEST(parse_json_strictly, reads_a_json_value_as_the_json_library_does) {
    struct Case {
        char const* name;
        std::string text;
        json expected;
    };
    // The depth cases at exactly k_max_json_depth are compared with the library's own parse, which
    // shows that the bound itself is allowed.
    Case const k_cases[] = {
        {"object with white space around", " \r\n\t{\"a\": [1, \"b\", null, true]}\n ",
         json{{"a", json::array({1, "b", nullptr, true})}}},
        {"a bare value", "\"orva-web\"", json("orva-web")},
        {"null", "null", json(nullptr)},
        {"the same key in sibling objects", R"([{"a": 1}, {"a": 2}])", json::array({{{"a", 1}}, {{"a", 2}}})},
        {"the same key at two depths", R"({"a": {"a": 1}})", json{{"a", {{"a", 1}}}}},
        {"an escaped NUL is a character like any other", R"(["a\u0000b"])",
         json::array({std::string("a\0b", 3)})},
        {"UTF-8 and escapes", R"(["é\u2019\n"])", json::array({"é\u2019\n"})},
        {"arrays as deep as allowed", nested_arrays(k_max_json_depth),
         json::parse(nested_arrays(k_max_json_depth))},
        {"objects as deep as allowed", nested_objects(k_max_json_depth),
         json::parse(nested_objects(k_max_json_depth))},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_json_strictly(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

// The settings reader tells unsigned integers from the other numbers by the
// kind the reader gives them.
TEST(parse_json_strictly, keeps_the_kind_of_each_number) {
    // 18446744073709551615 is the largest unsigned 64-bit integer; one more no longer fits and is
    // read as a float. -0 and -1 are signed integers. 1.0 and 1e2 stay floats even though their
    // values are whole.
    auto parsed = parse_json_strictly("[0, -0, -1, 18446744073709551615, 18446744073709551616, 1.0, 1e2]");
    ASSERT_TRUE(parsed.has_value());
    json const& numbers = *parsed;
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_TRUE(numbers[2].is_number_integer() && !numbers[2].is_number_unsigned());
    EXPECT_EQ(numbers[3].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE(numbers[3].is_number_unsigned());
    EXPECT_TRUE(numbers[4].is_number_float());
    EXPECT_TRUE(numbers[5].is_number_float());
    EXPECT_TRUE(numbers[6].is_number_float());
}

} // namespace
} // namespace orva::json
