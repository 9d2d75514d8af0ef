// The URL parser and the host parser (url) on any bytes.
//
// Input: a URL text; when it holds a NUL byte, also the text before it
// parsed against the text after it as the base URL.
//
// Properties, for every URL that parses (https://url.spec.whatwg.org/#url-serializing):
// - its serialisation is printable ASCII, and parses again to the same URL
//   with the same serialisation;
// - its host, parsed again from its serialisation, is the same host;
// - the getters and the origin answer without a fault.
// For every host that the host parser accepts: parsing its serialisation
// again gives the same host.

#include "fuzz_check.h"

#include "url/host_parser.h"
#include "url/url.h"

namespace {

using orva::url::Host;
using orva::url::Url;
namespace detail = orva::url::detail;

char const* kind_name(Host::Kind kind) {
    switch (kind) {
    case Host::Kind::domain:
        return "domain";
    case Host::Kind::ipv4:
        return "ipv4";
    case Host::Kind::ipv6:
        return "ipv6";
    case Host::Kind::opaque:
        return "opaque";
    case Host::Kind::empty:
        return "empty";
    }
    return "?";
}

void check_host(Host const& host, detail::OpaqueHost opaque) {
    if (host.kind == Host::Kind::empty) {
        ORVA_FUZZ_CHECK(host.serialized.empty(), host.serialized);
        return;
    }
    auto const again = detail::parse_host(host.serialized, opaque);
    ORVA_FUZZ_CHECK(again.has_value(), host.serialized, kind_name(host.kind));
    ORVA_FUZZ_CHECK(*again == host, host.serialized, kind_name(host.kind), again->serialized,
                    kind_name(again->kind));
}

void check_url(Url const& url, std::string_view input) {
    std::string const href = url.serialize();
    for (char c : href) {
        auto const byte = static_cast<unsigned char>(c);
        ORVA_FUZZ_CHECK(byte >= 0x20 && byte < 0x7F, input, href);
    }
    auto const again = orva::url::parse(href);
    ORVA_FUZZ_CHECK(again.has_value(), input, href);
    ORVA_FUZZ_CHECK(again->serialize() == href, input, href, again->serialize());
    ORVA_FUZZ_CHECK(*again == url, input, href);

    if (auto const& host = url.host()) {
        // A special URL's host went through the host parser; the others'
        // through the opaque-host parser (IPv6 addresses in both).
        bool const special_host = url.is_special() || host->kind == Host::Kind::ipv6;
        check_host(*host, special_host ? detail::OpaqueHost::no : detail::OpaqueHost::yes);
    }

    (void)url.serialize(Url::ExcludeFragment::yes);
    (void)url.origin().serialize();
    (void)url.protocol();
    (void)url.host_api();
    (void)url.hostname();
    (void)url.port_api();
    (void)url.pathname();
    (void)url.search();
    (void)url.hash();
    (void)url.port_or_default();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);

    if (auto const url = orva::url::parse(text)) {
        check_url(*url, text);
    }
    if (auto const host = orva::url::parse_host(text)) {
        check_host(*host, detail::OpaqueHost::no);
    }
    if (auto const host = detail::parse_host(text, detail::OpaqueHost::yes)) {
        check_host(*host, detail::OpaqueHost::yes);
    }

    auto const [relative, base_text] = orva::fuzz::split_at_nul(text);
    if (base_text) {
        if (auto const base = orva::url::parse(*base_text)) {
            if (auto const url = orva::url::parse(relative, &*base)) {
                check_url(*url, relative);
            }
        }
    }
    return 0;
}
