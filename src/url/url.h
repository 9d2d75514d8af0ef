#pragma once
// URLs as the WHATWG URL Standard defines them: https://url.spec.whatwg.org/
//
// Pure value types and functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orva::url {

// https://url.spec.whatwg.org/#concept-host
// Kept in its serialised form (domains and opaque hosts as text, IPv4 in
// dotted decimal, IPv6 compressed and in brackets); `kind` tells which.
struct Host {
    enum class Kind { domain, ipv4, ipv6, opaque, empty };
    Kind kind = Kind::empty;
    std::string serialized;

    bool operator==(Host const&) const = default;
};

// https://url.spec.whatwg.org/#concept-origin
class Origin {
public:
    // A new opaque origin, equal only to itself (and its copies).
    static Origin opaque();
    static Origin tuple(std::string scheme, Host host, std::optional<std::uint16_t> port);

    bool is_opaque() const { return m_opaque_id != 0; }
    std::string const& scheme() const { return m_scheme; }
    Host const& host() const { return m_host; }
    std::optional<std::uint16_t> port() const { return m_port; }

    // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
    // "null" for an opaque origin.
    std::string serialize() const;

    // Same origin: equal tuples, or the very same opaque origin.
    bool operator==(Origin const&) const = default;

private:
    std::uint64_t m_opaque_id = 0;
    std::string m_scheme;
    Host m_host;
    std::optional<std::uint16_t> m_port;
};

// https://url.spec.whatwg.org/#concept-url
class Url {
public:
    // Components as the standard stores them.
    std::string const& scheme() const { return m_scheme; }
    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }
    std::optional<Host> const& host() const { return m_host; }
    std::optional<std::uint16_t> port() const { return m_port; }
    bool has_opaque_path() const { return std::holds_alternative<std::string>(m_path); }
    // The path segments; empty for an opaque path.
    std::vector<std::string> const& path_segments() const;
    std::optional<std::string> const& query() const { return m_query; }
    std::optional<std::string> const& fragment() const { return m_fragment; }

    // https://url.spec.whatwg.org/#is-special
    bool is_special() const;
    // https://url.spec.whatwg.org/#include-credentials
    bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }
    // The port, or the scheme's default port when the URL has none.
    std::optional<std::uint16_t> port_or_default() const;

    // https://url.spec.whatwg.org/#url-path-serializer
    std::string serialize_path() const;
    // https://url.spec.whatwg.org/#concept-url-serializer
    enum class ExcludeFragment { no, yes };
    std::string serialize(ExcludeFragment exclude = ExcludeFragment::no) const;
    // https://url.spec.whatwg.org/#concept-url-origin
    Origin origin() const;

    // The getters of the URL API (https://url.spec.whatwg.org/#api).
    std::string href() const { return serialize(); }
    std::string protocol() const; // "https:"
    std::string host_api() const; // host and ":port" when there is a port
    std::string hostname() const; // host without port
    std::string port_api() const; // "" or the port in decimal
    std::string pathname() const { return serialize_path(); }
    std::string search() const; // "" or "?" + query
    std::string hash() const;   // "" or "#" + fragment

    // Setters used by the system's own code (not the URL API's setters with
    // their state overrides): they store the given, already valid, values.
    void set_path_segments(std::vector<std::string> segments);
    void set_query(std::optional<std::string> query) { m_query = std::move(query); }
    void set_fragment(std::optional<std::string> fragment) { m_fragment = std::move(fragment); }

    bool operator==(Url const&) const = default;

private:
    friend class Parser;
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<Host> m_host;
    std::optional<std::uint16_t> m_port;
    std::variant<std::vector<std::string>, std::string> m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser (without state
// override). The input is UTF-8; failure is an empty optional.
std::optional<Url> parse(std::string_view input, Url const* base = nullptr);

// https://url.spec.whatwg.org/#concept-host-parser, with isOpaque false:
// the host of a special URL. Failure is an empty optional.
std::optional<Host> parse_host(std::string_view input);

} // namespace orva::url
