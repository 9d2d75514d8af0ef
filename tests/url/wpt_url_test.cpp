// The web-platform-tests URL parsing data (tests/data/wpt-url), run against
// the parser. URL_TESTDATA may name another file of the same format.

#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace orva::url {
namespace {

// The file holds lone UTF-16 surrogates as \u escapes, which a browser turns
// into U+FFFD when the test hands them to the URL API as a USVString;
// nlohmann-json refuses them, so they are replaced by \uFFFD before parsing.
std::string replace_lone_surrogate_escapes(std::string const& text) {
    auto const surrogate_at = [&](std::size_t i, bool high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return false;
        char const first = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
        char const second = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 3])));
        if (first != 'd')
            return false;
        return high ? (second >= '8' && second <= 'b') : (second >= 'c' && second <= 'f');
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (surrogate_at(i, true) && surrogate_at(i + 6, false)) {
            out.append(text, i, 12);
            i += 11;
        } else if (surrogate_at(i, true) || surrogate_at(i, false)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            // Any other escape, copied whole so that "\\\\" is not misread.
            out.append(text, i, 2);
            ++i;
        }
    }
    return out;
}

std::string test_data_path() {
    if (char const* path = std::getenv("URL_TESTDATA"); path && *path)
        return path;
    return ORVA_SOURCE_DIR "/tests/data/wpt-url/urltestdata.json";
}

std::string describe(nlohmann::json const& entry) {
    std::string text = "input " + entry["input"].dump();
    if (entry.contains("base"))
        text += ", base " + entry["base"].dump();
    return text;
}

// Compares one entry; returns what differs, empty when it passes.
std::string check_entry(nlohmann::json const& entry) {
    std::string const input = entry["input"].get<std::string>();
    std::optional<Url> base;
    if (entry.contains("base") && !entry["base"].is_null()) {
        base = parse(entry["base"].get<std::string>());
        if (!base)
            return "the base does not parse";
    }
    auto const url = parse(input, base ? &*base : nullptr);
    bool const expect_failure = entry.value("failure", false);
    if (expect_failure)
        return url ? "parsed as " + url->href() + ", expected failure" : "";
    if (!url)
        return "failed, expected " + entry["href"].get<std::string>();

    std::ostringstream differences;
    auto const compare = [&](char const* key, std::string const& actual) {
        if (!entry.contains(key))
            return;
        auto const expected = entry[key].get<std::string>();
        if (actual != expected)
            differences << key << ": got \"" << actual << "\", expected \"" << expected << "\"; ";
    };
    compare("href", url->href());
    compare("origin", url->origin().serialize());
    compare("protocol", url->protocol());
    compare("username", url->username());
    compare("password", url->password());
    compare("host", url->host_api());
    compare("hostname", url->hostname());
    compare("port", url->port_api());
    compare("pathname", url->pathname());
    compare("search", url->search());
    compare("hash", url->hash());
    return differences.str();
}

TEST(wpt_url, every_entry_parses_as_expected) {
    std::ifstream file(test_data_path(), std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << test_data_path();
    std::stringstream raw;
    raw << file.rdbuf();
    auto const entries = nlohmann::json::parse(replace_lone_surrogate_escapes(raw.str()));
    ASSERT_TRUE(entries.is_array());

    int total = 0;
    int passed = 0;
    for (auto const& entry : entries) {
        if (entry.is_string())
            continue; // a comment
        ++total;
        std::string const failure = check_entry(entry);
        if (failure.empty())
            ++passed;
        else
            ADD_FAILURE() << describe(entry) << ": " << failure;
    }
    std::cout << passed << " of " << total << " entries passed\n";
    EXPECT_GT(total, 0);
}

} // namespace
} // namespace orva::url
