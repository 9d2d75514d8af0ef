/*
 * Parses and orders semantic versions, keeping each numeric part as its digit text. parse_version
 * splits off the build metadata at the first "+", then the pre-release at the first "-", then
 * requires three numeric core parts. compare_precedence compares core numbers by length and then
 * by digits, and compares pre-release identifiers one by one. Build metadata is kept for text()
 * but is never compared.
 */
#include "updater/semver.h"

#include <algorithm>

namespace orva::updater {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_digit);
}

// <numeric identifier>: "0" or digits without a leading zero.
bool is_numeric_identifier(std::string_view s) {
    return all_digits(s) && (s.size() == 1 || s[0] != '0');
}

// An empty input gives one empty part, and "a..b" gives "a", "" and "b", so callers that reject
// empty parts refuse stray dots.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        s.remove_prefix(dot + 1);
    }
}

// Numbers of any length: the longer is greater, else the digits decide.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // This is correct only for digits without leading zeros, which parse_version enforces: "10" is
    // above "9" by length, and "12" is below "19" by digits.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

} // namespace

std::string Version::text() const {
    std::string out = major + "." + minor + "." + patch;
    for (std::size_t i = 0; i < pre_release.size(); ++i)
        out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::optional<Version> parse_version(std::string_view text) {
    Version version;

    // The build is split off first because its identifiers may contain "-"; otherwise "1.0.0+x-1"
    // would be read as having a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto part : split_dots(build)) {
            if (part.empty() || !std::ranges::all_of(part, is_identifier_char))
                return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }

    // Pre-release identifiers may contain "-": "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            if (part.empty() || !std::ranges::all_of(part, is_identifier_char))
                return std::nullopt;
            // Numeric pre-release identifiers may not have leading zeros, so "01" fails, while
            // build identifiers may have them.
            if (all_digits(part) && !is_numeric_identifier(part))
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }

    auto core = split_dots(text);
    if (core.size() != 3 || !std::ranges::all_of(core, is_numeric_identifier))
        return std::nullopt;
    version.major = std::string(core[0]);
    version.minor = std::string(core[1]);
    version.patch = std::string(core[2]);
    return version;
}

// The cores decide first. Then empty() <=> empty() ranks a release above its pre-release, because
// true compares greater than false; two releases compare equal.
std::strong_ordering compare_precedence(Version const& a, Version const& b) {
    for (auto [x, y] : {std::pair{&a.major, &b.major}, {&a.minor, &b.minor}, {&a.patch, &b.patch}}) {
        if (auto c = compare_numeric(*x, *y); c != 0)
            return c;
    }

    // A pre-release version has lower precedence than its normal version.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();

    auto n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto const& x = a.pre_release[i];
        auto const& y = b.pre_release[i];
        bool x_numeric = all_digits(x);
        bool y_numeric = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        // Two numeric identifiers compare as numbers ("2" < "10"). A numeric identifier is below
        // any alphanumeric one, and two alphanumeric identifiers compare byte by byte.
        if (x_numeric && y_numeric)
            c = compare_numeric(x, y);
        else if (x_numeric != y_numeric)
            c = x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = x.compare(y) <=> 0;
        if (c != 0)
            return c;
    }
    // When all shared identifiers are equal, the longer list ranks higher: "alpha" < "alpha.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace orva::updater
