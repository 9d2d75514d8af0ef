#include "url/url.h"

#include "unicode/utf8.h"
#include "url/code_points.h"
#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/percent_encoding_internal.h"

#include <atomic>

namespace orva::url {

using namespace detail;

namespace {

// https://url.spec.whatwg.org/#special-scheme
std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port_of(scheme).has_value();
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|'))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(static_cast<unsigned char>(a[i])) !=
            to_ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
    return s == "." || ascii_iequals(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// https://infra.spec.whatwg.org/#c0-control-or-space
bool is_c0_control_or_space(char32_t c) {
    return c <= 0x20;
}

std::vector<std::string> const k_no_segments;

} // namespace

// https://url.spec.whatwg.org/#concept-basic-url-parser
// Without url and state override: those serve the URL API's setters, which
// this code base does not offer. The encoding is always UTF-8.
class Parser {
public:
    Parser(std::u32string input, Url const* base)
        : m_input(std::move(input))
        , m_base(base) {}

    std::optional<Url> run();

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    static constexpr char32_t k_eof = 0xFFFFFFFF;

    char32_t at(std::ptrdiff_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < m_input.size()
                   ? m_input[static_cast<std::size_t>(index)]
                   : k_eof;
    }
    // https://url.spec.whatwg.org/#remaining
    std::u32string_view remaining() const {
        auto const next = static_cast<std::size_t>(m_pointer + 1);
        return next <= m_input.size() ? std::u32string_view(m_input).substr(next) : std::u32string_view();
    }
    std::u32string_view from_pointer() const {
        return std::u32string_view(m_input).substr(static_cast<std::size_t>(m_pointer));
    }
    // The scheme decides so much of the parsing that whether it is special is
    // kept at hand instead of being looked up for every code point.
    bool is_special() const { return m_special; }
    void set_scheme(std::string scheme) {
        m_url.m_scheme = std::move(scheme);
        m_special = is_special_scheme(m_url.m_scheme);
    }
    std::vector<std::string>& path() { return std::get<std::vector<std::string>>(m_url.m_path); }
    // https://url.spec.whatwg.org/#shorten-a-urls-path
    void shorten_path();

    std::u32string m_input;
    Url const* m_base;
    Url m_url;
    std::ptrdiff_t m_pointer = 0;
    bool m_special = false;
};

void Parser::shorten_path() {
    // 1. Assert: url does not have an opaque path.
    auto& segments = path();
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive letter, then
    // return.
    if (m_url.m_scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0]))
        return;
    // 4. Remove path's last item, if any.
    if (!segments.empty())
        segments.pop_back();
}

std::optional<Url> Parser::run() {
    // 1. (url is null.) Remove any leading and trailing C0 control or space.
    std::size_t begin = 0;
    std::size_t end = m_input.size();
    while (begin < end && is_c0_control_or_space(m_input[begin]))
        ++begin;
    while (end > begin && is_c0_control_or_space(m_input[end - 1]))
        --end;
    // 2. Remove all ASCII tab or newline from input.
    std::u32string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char32_t const c = m_input[i];
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    }
    m_input = std::move(cleaned);

    // 3–8.
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    m_pointer = 0;

    auto const is_path_separator = [&](char32_t c) { return c == '/' || (is_special() && c == '\\'); };

    // 9. Keep running the state machine.
    while (true) {
        char32_t const c = at(m_pointer);
        switch (state) {
        // https://url.spec.whatwg.org/#scheme-start-state
        case State::scheme_start:
            if (is_ascii_alpha(c)) {
                buffer.push_back(static_cast<char>(to_ascii_lower(c)));
                state = State::scheme;
            } else {
                state = State::no_scheme;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#scheme-state
        case State::scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(static_cast<char>(to_ascii_lower(c)));
            } else if (c == ':') {
                // 2.1. (State override only.)
                set_scheme(std::move(buffer));
                buffer.clear();
                // 2.2–2.4. (State override only.)
                if (m_url.m_scheme == "file") {
                    state = State::file;
                } else if (is_special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                    state = State::special_relative_or_authority;
                } else if (is_special()) {
                    state = State::special_authority_slashes;
                } else if (remaining().starts_with(U"/")) {
                    state = State::path_or_authority;
                    ++m_pointer;
                } else {
                    m_url.m_path = std::string();
                    state = State::opaque_path;
                }
            } else {
                // 3. Start over from the first code point, without a scheme.
                buffer.clear();
                state = State::no_scheme;
                m_pointer = -1;
            }
            break;

        // https://url.spec.whatwg.org/#no-scheme-state
        case State::no_scheme:
            if (!m_base || (m_base->has_opaque_path() && c != '#'))
                return std::nullopt;
            if (m_base->has_opaque_path() && c == '#') {
                set_scheme(m_base->m_scheme);
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                m_url.m_fragment = std::string();
                state = State::fragment;
            } else if (m_base->m_scheme != "file") {
                state = State::relative;
                --m_pointer;
            } else {
                state = State::file;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-relative-or-authority-state
        case State::special_relative_or_authority:
            if (c == '/' && remaining().starts_with(U"/")) {
                state = State::special_authority_ignore_slashes;
                ++m_pointer;
            } else {
                state = State::relative;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#path-or-authority-state
        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#relative-state
        case State::relative:
            // 1–2. Assert: base's scheme is not "file". Set url's scheme to base's scheme.
            set_scheme(m_base->m_scheme);
            if (c == '/') {
                state = State::relative_slash;
            } else if (is_special() && c == '\\') {
                state = State::relative_slash;
            } else {
                m_url.m_username = m_base->m_username;
                m_url.m_password = m_base->m_password;
                m_url.m_host = m_base->m_host;
                m_url.m_port = m_base->m_port;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    m_url.m_query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    m_url.m_fragment = std::string();
                    state = State::fragment;
                } else if (c != k_eof) {
                    m_url.m_query.reset();
                    shorten_path();
                    state = State::path;
                    --m_pointer;
                }
            }
            break;

        // https://url.spec.whatwg.org/#relative-slash-state
        case State::relative_slash:
            if (is_special() && (c == '/' || c == '\\')) {
                state = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state = State::authority;
            } else {
                m_url.m_username = m_base->m_username;
                m_url.m_password = m_base->m_password;
                m_url.m_host = m_base->m_host;
                m_url.m_port = m_base->m_port;
                state = State::path;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-slashes-state
        case State::special_authority_slashes:
            if (c == '/' && remaining().starts_with(U"/")) {
                state = State::special_authority_ignore_slashes;
                ++m_pointer;
            } else {
                state = State::special_authority_ignore_slashes;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#authority-state
        case State::authority:
            if (c == '@') {
                // 1.1–1.3.
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                // 1.4. Split the buffer into username and password, percent-encoded.
                for (char32_t code_point : unicode::decode_utf8(buffer)) {
                    if (code_point == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? m_url.m_password : m_url.m_username,
                                           code_point, EncodeSet::userinfo);
                }
                // 1.5.
                buffer.clear();
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
                // 2.1. If atSignSeen is true and buffer is the empty string, host-missing validation error,
                // return failure.
                if (at_sign_seen && buffer.empty())
                    return std::nullopt;
                // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string.
                std::ptrdiff_t code_points = 0;
                for (char byte : buffer)
                    code_points += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
                m_pointer -= code_points + 1;
                buffer.clear();
                state = State::host;
            } else {
                unicode::append_utf8(buffer, c);
            }
            break;

        // https://url.spec.whatwg.org/#host-state (and the hostname state, which
        // differs only under a state override)
        case State::host:
            // 1. (State override only.)
            if (c == ':' && !inside_brackets) {
                // 2.1. If buffer is the empty string, host-missing validation error, return failure.
                if (buffer.empty())
                    return std::nullopt;
                // 2.2. (State override only.)
                // 2.3–2.5.
                auto host = detail::parse_host(buffer, is_special() ? OpaqueHost::no : OpaqueHost::yes);
                if (!host)
                    return std::nullopt;
                m_url.m_host = std::move(*host);
                buffer.clear();
                state = State::port;
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
                --m_pointer;
                // 3.1. If url is special and buffer is the empty string, host-missing validation error,
                // return failure.
                if (is_special() && buffer.empty())
                    return std::nullopt;
                // 3.2. (State override only.)
                // 3.3–3.5.
                auto host = detail::parse_host(buffer, is_special() ? OpaqueHost::no : OpaqueHost::yes);
                if (!host)
                    return std::nullopt;
                m_url.m_host = std::move(*host);
                buffer.clear();
                state = State::path_start;
                // 3.6. (State override only.)
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                unicode::append_utf8(buffer, c);
            }
            break;

        // https://url.spec.whatwg.org/#port-state
        case State::port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == k_eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
                if (!buffer.empty()) {
                    // 2.1.1–2.1.2. Leading zeros are fine; above 65535 is a failure.
                    std::uint32_t port = 0;
                    for (char digit : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        if (port > 65535)
                            return std::nullopt;
                    }
                    // 2.1.3. Set url's port to null if port is url's scheme's default port; otherwise to
                    // port.
                    if (default_port_of(m_url.m_scheme) == port)
                        m_url.m_port.reset();
                    else
                        m_url.m_port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                    // 2.1.4. (State override only.)
                }
                // 2.2–2.4.
                state = State::path_start;
                --m_pointer;
            } else {
                // 3. port-invalid validation error, return failure.
                return std::nullopt;
            }
            break;

        // https://url.spec.whatwg.org/#file-state
        case State::file:
            // 1–2.
            set_scheme("file");
            m_url.m_host = Host{Host::Kind::empty, {}};
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else if (m_base && m_base->m_scheme == "file") {
                m_url.m_host = m_base->m_host;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    m_url.m_query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    m_url.m_fragment = std::string();
                    state = State::fragment;
                } else if (c != k_eof) {
                    m_url.m_query.reset();
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path();
                    else
                        path().clear();
                    state = State::path;
                    --m_pointer;
                }
            } else {
                state = State::path;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-slash-state
        case State::file_slash:
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                if (m_base && m_base->m_scheme == "file") {
                    m_url.m_host = m_base->m_host;
                    auto const& base_path = m_base->path_segments();
                    if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
                        is_normalized_windows_drive_letter(base_path[0]))
                        path().push_back(base_path[0]);
                }
                state = State::path;
                --m_pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-host-state
        case State::file_host:
            if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (is_windows_drive_letter(buffer)) {
                    // The buffer is kept and becomes the path's first segment.
                    state = State::path;
                } else if (buffer.empty()) {
                    m_url.m_host = Host{Host::Kind::empty, {}};
                    // (State override only.)
                    state = State::path_start;
                } else {
                    auto host = detail::parse_host(buffer, OpaqueHost::no);
                    if (!host)
                        return std::nullopt;
                    if (host->kind == Host::Kind::domain && host->serialized == "localhost")
                        host = Host{Host::Kind::empty, {}};
                    m_url.m_host = std::move(*host);
                    // (State override only.)
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                unicode::append_utf8(buffer, c);
            }
            break;

        // https://url.spec.whatwg.org/#path-start-state
        case State::path_start:
            if (is_special()) {
                state = State::path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (c == '?') {
                m_url.m_query = std::string();
                state = State::query;
            } else if (c == '#') {
                m_url.m_fragment = std::string();
                state = State::fragment;
            } else if (c != k_eof) {
                state = State::path;
                if (c != '/')
                    --m_pointer;
            }
            // (The last step needs a state override.)
            break;

        // https://url.spec.whatwg.org/#path-state
        case State::path:
            if (c == k_eof || is_path_separator(c) || c == '?' || c == '#') {
                if (is_double_dot_segment(buffer)) {
                    shorten_path();
                    if (!is_path_separator(c))
                        path().emplace_back();
                } else if (is_single_dot_segment(buffer) && !is_path_separator(c)) {
                    path().emplace_back();
                } else if (!is_single_dot_segment(buffer)) {
                    if (m_url.m_scheme == "file" && path().empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    path().push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    m_url.m_query = std::string();
                    state = State::query;
                }
                if (c == '#') {
                    m_url.m_fragment = std::string();
                    state = State::fragment;
                }
            } else {
                append_percent_encoded(buffer, c, EncodeSet::path);
            }
            break;

        // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
        case State::opaque_path:
            if (c == '?') {
                m_url.m_query = std::string();
                state = State::query;
            } else if (c == '#') {
                m_url.m_fragment = std::string();
                state = State::fragment;
            } else if (c == ' ') {
                // A space before a query or fragment is kept as "%20" so that
                // removing those later cannot leave a trailing space.
                auto const rest = remaining();
                if (rest.starts_with(U"?") || rest.starts_with(U"#"))
                    std::get<std::string>(m_url.m_path) += "%20";
                else
                    std::get<std::string>(m_url.m_path) += ' ';
            } else if (c != k_eof) {
                append_percent_encoded(std::get<std::string>(m_url.m_path), c, EncodeSet::c0_control);
            }
            break;

        // https://url.spec.whatwg.org/#query-state
        // Each code point is percent-encoded as it arrives, which is what
        // encoding the buffer at the end gives with UTF-8.
        case State::query:
            if (c == '#') {
                m_url.m_fragment = std::string();
                state = State::fragment;
            } else if (c != k_eof) {
                append_percent_encoded(*m_url.m_query, c,
                                       is_special() ? EncodeSet::special_query : EncodeSet::query);
            }
            break;

        // https://url.spec.whatwg.org/#fragment-state
        case State::fragment:
            if (c != k_eof)
                append_percent_encoded(*m_url.m_fragment, c, EncodeSet::fragment);
            break;
        }

        if (static_cast<std::size_t>(m_pointer) >= m_input.size() && m_pointer >= 0)
            break;
        ++m_pointer;
    }
    // 10. Return url.
    return std::move(m_url);
}

std::optional<Url> parse(std::string_view input, Url const* base) {
    Parser parser(unicode::decode_utf8(input), base);
    return parser.run();
}

std::vector<std::string> const& Url::path_segments() const {
    if (auto const* segments = std::get_if<std::vector<std::string>>(&m_path))
        return *segments;
    return k_no_segments;
}

bool Url::is_special() const {
    return is_special_scheme(m_scheme);
}

std::optional<std::uint16_t> Url::port_or_default() const {
    return m_port ? m_port : default_port_of(m_scheme);
}

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::serialize_path() const {
    // 1. If url has an opaque path, then return url's path.
    if (auto const* opaque = std::get_if<std::string>(&m_path))
        return *opaque;
    // 2–3.
    std::string output;
    for (auto const& segment : std::get<std::vector<std::string>>(m_path)) {
        output.push_back('/');
        output += segment;
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::serialize(ExcludeFragment exclude) const {
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    std::string output = m_scheme;
    output.push_back(':');
    // 2. If url's host is non-null: "//", credentials, host and port.
    if (m_host) {
        output += "//";
        if (includes_credentials()) {
            output += m_username;
            if (!m_password.empty()) {
                output.push_back(':');
                output += m_password;
            }
            output.push_back('@');
        }
        output += m_host->serialized;
        if (m_port) {
            output.push_back(':');
            output += std::to_string(*m_port);
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's
    //    size is greater than 1, and url's path[0] is the empty string, then append "/.".
    if (!m_host && !has_opaque_path()) {
        auto const& segments = path_segments();
        if (segments.size() > 1 && segments[0].empty())
            output += "/.";
    }
    // 4. Append the result of URL path serializing url.
    output += serialize_path();
    // 5. If url's query is non-null, append U+003F (?), followed by url's query.
    if (m_query) {
        output.push_back('?');
        output += *m_query;
    }
    // 6. If exclude fragment is false and url's fragment is non-null, append U+0023 (#), followed by url's
    // fragment.
    if (exclude == ExcludeFragment::no && m_fragment) {
        output.push_back('#');
        output += *m_fragment;
    }
    // 7. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const {
    if (m_scheme == "blob") {
        // 1. (This code base keeps no blob URL store, so no entry applies.)
        // 2. Let pathURL be the result of parsing the result of URL path serializing url.
        auto const path_url = parse(serialize_path());
        // 3. If pathURL is failure, then return a new opaque origin.
        if (!path_url)
            return Origin::opaque();
        // 4. If pathURL's scheme is "http" or "https", then return pathURL's origin.
        if (path_url->m_scheme == "http" || path_url->m_scheme == "https")
            return path_url->origin();
        // 5. Return a new opaque origin.
        return Origin::opaque();
    }
    if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" ||
        m_scheme == "wss")
        return Origin::tuple(m_scheme, m_host.value_or(Host{}), m_port);
    // "file": the standard leaves it to the implementation; an opaque origin is
    // the safe choice. Every other scheme: a new opaque origin.
    return Origin::opaque();
}

std::string Url::protocol() const {
    std::string result = m_scheme;
    result.push_back(':');
    return result;
}

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host_api() const {
    if (!m_host)
        return {};
    if (!m_port)
        return m_host->serialized;
    std::string result = m_host->serialized;
    result.push_back(':');
    result += std::to_string(*m_port);
    return result;
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string Url::hostname() const {
    return m_host ? m_host->serialized : std::string();
}

// https://url.spec.whatwg.org/#dom-url-port
std::string Url::port_api() const {
    return m_port ? std::to_string(*m_port) : std::string();
}

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const {
    if (!m_query || m_query->empty())
        return {};
    std::string result = "?";
    result += *m_query;
    return result;
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const {
    if (!m_fragment || m_fragment->empty())
        return {};
    std::string result = "#";
    result += *m_fragment;
    return result;
}

void Url::set_path_segments(std::vector<std::string> segments) {
    m_path = std::move(segments);
}

Origin Origin::opaque() {
    // Zero marks a tuple origin, so the ids start at 1.
    static std::atomic<std::uint64_t> next_id{1};
    Origin origin;
    origin.m_opaque_id = next_id.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
    Origin origin;
    // A scheme's default port is stored as null, as the URL parser stores it,
    // so that ("https", host, 443) is the same origin as "https://host".
    if (port && port == default_port_of(scheme))
        port.reset();
    origin.m_scheme = std::move(scheme);
    origin.m_host = std::move(host);
    origin.m_port = port;
    return origin;
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::serialize() const {
    // 1. If origin is an opaque origin, then return "null".
    if (is_opaque())
        return "null";
    // 2–6.
    std::string result = m_scheme;
    result += "://";
    result += m_host.serialized;
    if (m_port) {
        result.push_back(':');
        result += std::to_string(*m_port);
    }
    return result;
}

} // namespace orva::url
