#include "unicode/utf8.h"
#include "url/code_points.h"
#include "url/host_parser.h"
#include "url/punycode.h"

#include <idn2.h>

#include <expected>
#include <memory>
#include <vector>

namespace orva::url::detail {
namespace {

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && to_ascii_lower(static_cast<unsigned char>(label[0])) == 'x' &&
           to_ascii_lower(static_cast<unsigned char>(label[1])) == 'n' && label[2] == '-' && label[3] == '-';
}

// True when no label of an ASCII domain starts with "xn--": then UTS #46
// processing is plain ASCII lower-casing.
bool has_ace_label(std::string_view domain) {
    std::size_t start = 0;
    while (true) {
        auto const dot = domain.find('.', start);
        if (starts_with_ace_prefix(
                domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return true;
        if (dot == std::string_view::npos)
            return false;
        start = dot + 1;
    }
}

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

// https://www.unicode.org/reports/tr46/#Processing, step 4: U+002E and the
// three code points that UTS #46 maps to it separate labels.
bool is_label_separator(char32_t c) {
    return c == U'.' || c == U'\u3002' || c == U'\uFF0E' || c == U'\uFF61';
}

std::vector<std::u32string> split(std::u32string_view text, char32_t separator) {
    std::vector<std::u32string> parts(1);
    for (char32_t c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

bool is_ascii(std::u32string_view text) {
    for (char32_t c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// The blocks of the scripts written right to left (Hebrew, Arabic, Syriac,
// Thaana, N'Ko and their neighbours and supplements). libidn2 offers no Bidi
// classes, so a label with one of these stands for a label with an R, AL or
// AN code point: it makes the domain a Bidi domain name, and where libidn2
// cannot run its Bidi check such a label is refused rather than let through
// unchecked.
bool is_in_right_to_left_block(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// libidn2 checks labels against IDNA2008 (RFC 5891) on top of UTS #46, and
// those checks refuse what the URL Standard's settings allow: symbols that
// UTS #46 keeps as valid (U+2603 SNOWMAN), hyphens in the third and fourth or
// the first and last positions (CheckHyphens is false), CONTEXTO rules, and
// DNS lengths (VerifyDnsLength is false).
bool is_idna2008_only_refusal(int rc) {
    switch (rc) {
    case IDN2_DISALLOWED:
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTO_NO_RULE:
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
        return true;
    default:
        return false;
    }
}

// libidn2's lookup: UTS #46 mapping and normalisation, then its label checks;
// the result is ASCII, "xn--" labels for the others.
std::expected<std::string, int> idn2_lookup(std::u32string_view text, int flags) {
    std::string const input = unicode::encode_utf8(text);
    char* raw = nullptr;
    int const rc = idn2_lookup_u8(reinterpret_cast<uint8_t const*>(input.c_str()),
                                  reinterpret_cast<uint8_t**>(&raw), flags);
    std::unique_ptr<char, Idn2Free> const output(raw);
    if (rc != IDN2_OK)
        return std::unexpected(rc);
    return std::string(output.get());
}

// The Unicode form of libidn2's ASCII result (its "xn--" labels decoded).
std::optional<std::u32string> ascii_to_unicode(std::string_view ascii) {
    std::u32string result;
    std::size_t start = 0;
    while (true) {
        auto const dot = ascii.find('.', start);
        auto const label =
            ascii.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (starts_with_ace_prefix(label)) {
            auto decoded = punycode_decode(label.substr(4));
            if (!decoded)
                return std::nullopt;
            result += *decoded;
        } else {
            for (char c : label)
                result.push_back(static_cast<unsigned char>(c));
        }
        if (dot == std::string_view::npos)
            return result;
        result.push_back(U'.');
        start = dot + 1;
    }
}

// Short enough for libidn2's 63-octet Punycode output whatever the code points.
constexpr std::size_t k_chunk_length = 10;

bool is_chunk_start(char32_t c) {
    return is_ascii_alphanumeric(c) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

// https://www.unicode.org/reports/tr46/#Processing, steps 1–2 and the checks
// of step 4 for one label: the mapped, normalised and validated label. The
// result can hold dots (U+2488 DIGIT ONE FULL STOP maps to "1.").
std::optional<std::u32string> map_label(std::u32string_view label) {
    auto const nontransitional = idn2_lookup(label, IDN2_NONTRANSITIONAL);
    if (nontransitional)
        return ascii_to_unicode(*nontransitional);
    if (!is_idna2008_only_refusal(nontransitional.error()))
        return std::nullopt;
    // What follows cannot run libidn2's Bidi and joiner checks, so labels
    // that need them are refused rather than let through unchecked.
    for (char32_t c : label) {
        if (is_in_right_to_left_block(c) || c == U'\u200C' || c == U'\u200D')
            return std::nullopt;
    }
    // Hyphens, U+00DF and U+03C2 map to themselves and never combine, so the
    // pieces between them map on their own: libidn2's hyphen rules do not
    // come into play, and the two deviation characters are kept as
    // nontransitional processing keeps them.
    auto const is_piece_separator = [](char32_t c) { return c == U'-' || c == U'\u00DF' || c == U'\u03C2'; };
    bool has_separator = false;
    for (char32_t c : label)
        has_separator = has_separator || is_piece_separator(c);
    if (has_separator) {
        std::u32string result;
        std::u32string piece;
        auto const flush = [&] {
            if (piece.empty())
                return true;
            auto mapped = map_label(piece);
            if (!mapped)
                return false;
            result += *mapped;
            piece.clear();
            return true;
        };
        for (char32_t c : label) {
            if (!is_piece_separator(c)) {
                piece.push_back(c);
                continue;
            }
            if (!flush())
                return std::nullopt;
            result.push_back(c);
        }
        if (!flush())
            return std::nullopt;
        return result;
    }
    // libidn2 keeps labels to DNS lengths, but VerifyDnsLength is false. A
    // long label is mapped in chunks that begin with ASCII letters or digits or
    // CJK unified ideographs: these never combine with what comes before them,
    // so normalisation cannot reach across a chunk boundary.
    if (label.size() > k_chunk_length) {
        std::u32string result;
        std::size_t start = 0;
        for (std::size_t i = 1; i <= label.size(); ++i) {
            if (i < label.size() && (i - start < k_chunk_length || !is_chunk_start(label[i])))
                continue;
            if (start == 0 && i == label.size())
                break; // no place to cut
            auto mapped = map_label(label.substr(start, i - start));
            if (!mapped)
                return std::nullopt;
            result += *mapped;
            start = i;
        }
        if (start != 0)
            return result;
    }
    // Without deviation characters transitional processing maps exactly as
    // nontransitional processing does, and libidn2 then checks UTS #46
    // validity instead of IDNA2008's.
    auto const transitional = idn2_lookup(label, IDN2_TRANSITIONAL);
    if (!transitional)
        return std::nullopt;
    return ascii_to_unicode(*transitional);
}

// https://www.rfc-editor.org/rfc/rfc5893#section-2, rules 1, 5 and 6, for an
// ASCII label of a Bidi domain name (libidn2 checks only the labels that are
// themselves right to left). The ASCII code points a domain can hold are L
// (letters), EN (digits), ES, CS, ET, ON or BN, all allowed in a left-to-right
// label; it must start with L and end with L or EN.
bool ascii_label_passes_bidi_rule(std::string_view label) {
    if (label.empty())
        return true;
    return is_ascii_alpha(static_cast<unsigned char>(label.front())) &&
           is_ascii_alphanumeric(static_cast<unsigned char>(label.back()));
}

// https://www.unicode.org/reports/tr46/#ToASCII with the URL Standard's
// settings (nontransitional, CheckHyphens false, CheckBidi and CheckJoiners
// true, UseSTD3ASCIIRules false, VerifyDnsLength false), for a domain that
// needs more than ASCII lower-casing.
//
// Where libidn2 offers no way to the standard's result, this refuses a domain
// that UTS #46 would accept, never the other way round: a label that IDNA2008
// alone refuses (a symbol, a hyphen rule, a length) and that also holds a
// right-to-left letter, U+200C or U+200D, or a long stretch without an ASCII
// letter, digit or CJK ideograph. A left-to-right label with non-ASCII letters
// in a Bidi domain name is not held to the Bidi rule (libidn2 has no Bidi
// classes to offer), and the Unicode version is libidn2's.
std::optional<std::string> unicode_to_ascii(std::string_view domain) {
    // Processing, steps 1–3: map and normalise label by label. ASCII labels
    // only need lower-casing (UseSTD3ASCIIRules is false, so every ASCII code
    // point is valid or an upper-case letter).
    std::u32string mapped;
    bool first = true;
    std::u32string label;
    auto const map_one = [&]() -> bool {
        if (!first)
            mapped.push_back(U'.');
        first = false;
        if (is_ascii(label)) {
            for (char32_t c : label)
                mapped.push_back(to_ascii_lower(c));
        } else {
            auto result = map_label(label);
            if (!result)
                return false;
            mapped += *result;
        }
        label.clear();
        return true;
    };
    for (char32_t c : unicode::decode_utf8(domain)) {
        if (!is_label_separator(c)) {
            label.push_back(c);
        } else if (!map_one()) {
            return std::nullopt;
        }
    }
    if (!map_one())
        return std::nullopt;

    // Processing, step 4: check each label, decoding "xn--" labels.
    auto const labels = split(mapped, U'.');
    bool bidi_domain = false;
    for (auto const& part : labels) {
        if (!is_ascii(part)) {
            // 4.1.1: a label that starts with "xn--" must be ASCII.
            if (starts_with_ace_prefix(unicode::encode_utf8(part)))
                return std::nullopt;
            // The validity criteria: a valid label maps to itself. map_label
            // checked the label before its mapping, a long one in chunks,
            // and libidn2 lets through an all-ASCII chunk unchecked ("a,b"
            // but not "é,a"); once mapped, the chunks can fall elsewhere
            // (U+3192 maps to U+4E00, where a chunk may start). The same
            // check as for a decoded "xn--" label below, so that the result
            // reads back as itself.
            auto const remapped = map_label(part);
            if (!remapped || *remapped != part)
                return std::nullopt;
        } else if (starts_with_ace_prefix(unicode::encode_utf8(part))) {
            // 4.1.2: decode; 4.1.3: an empty or all-ASCII result is an error.
            auto const decoded = punycode_decode(unicode::encode_utf8(part.substr(4)));
            if (!decoded || decoded->empty() || is_ascii(*decoded))
                return std::nullopt;
            // 4.1.4 and the validity criteria: a valid label is one that mapping
            // and normalisation leave unchanged, holds no dot and (CheckHyphens
            // being false) does not begin with "xn--".
            auto const remapped = map_label(*decoded);
            if (!remapped || *remapped != *decoded || decoded->find(U'.') != std::u32string::npos ||
                starts_with_ace_prefix(unicode::encode_utf8(*decoded)))
                return std::nullopt;
            for (char32_t c : *decoded)
                bidi_domain = bidi_domain || is_in_right_to_left_block(c);
            continue;
        }
        for (char32_t c : part)
            bidi_domain = bidi_domain || is_in_right_to_left_block(c);
    }

    // ToASCII: encode the non-ASCII labels; in a Bidi domain name the ASCII
    // labels must pass the Bidi rule too (CheckBidi).
    std::string result;
    first = true;
    for (auto const& part : labels) {
        if (!first)
            result.push_back('.');
        first = false;
        if (is_ascii(part)) {
            std::string const ascii = unicode::encode_utf8(part);
            if (bidi_domain && !starts_with_ace_prefix(ascii) && !ascii_label_passes_bidi_rule(ascii))
                return std::nullopt;
            result += ascii;
            continue;
        }
        auto const encoded = punycode_encode(part);
        if (!encoded)
            return std::nullopt;
        result += "xn--" + *encoded;
    }
    return result;
}

} // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii (beStrict false)
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // 1. Run Unicode ToASCII. For an ASCII domain without an ACE label that is
    //    ASCII lower-casing (the standard's own note), which keeps common URLs
    //    away from libidn2.
    std::string result;
    bool ascii = true;
    for (char c : domain)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && !has_ace_label(domain)) {
        result.reserve(domain.size());
        for (char c : domain)
            result.push_back(static_cast<char>(to_ascii_lower(static_cast<unsigned char>(c))));
    } else {
        // U+0000 is valid under UTS #46 without the STD3 rules and maps to
        // itself, so the result would hold it, a forbidden domain code point
        // (step 3.2). It fails here, before libidn2, which reads a text only
        // up to its first NUL and would map what comes before as the whole.
        if (domain.find('\0') != std::string_view::npos)
            return std::nullopt;
        // 2. If result is a failure value, return failure.
        auto converted = unicode_to_ascii(domain);
        if (!converted)
            return std::nullopt;
        result = std::move(*converted);
    }
    // 3.1. If result is the empty string, return failure.
    if (result.empty())
        return std::nullopt;
    // 3.2. If result contains a forbidden domain code point, return failure.
    if (contains_forbidden_domain_code_point(result))
        return std::nullopt;
    // 5. Return result.
    return result;
}

} // namespace orva::url::detail
