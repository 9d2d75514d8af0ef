// Parsing and serialising a mix of the URLs the shell handles: server
// addresses with paths and queries, IP hosts, an internationalised host, and
// relative references resolved against a page's URL.

#include "url/url.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

namespace {

using orva::url::parse;
using orva::url::Url;

struct Input {
    std::string_view text;
    bool relative;
};

constexpr Input k_mix[] = {
    {"https://orva.example.edu/app/courses/4821/modules?view=list&page=2#top", false},
    {"https://orva.example.edu:8443/api/v2/notifications?since=2026-12-12T18%3A00%3A00Z", false},
    {"https://login.example.edu/oauth2/authorize?client_id=desktop&redirect_uri=https%3A%2F%2Forva", false},
    {"http://192.168.10.20:8080/status", false},
    {"http://[2001:db8::1]:8443/health", false},
    {"https://universit\xC3\xA4t-m\xC3\xBCnchen.example/kurse", false},
    {"../files/report.pdf?download=1", true},
    {"/app/messages/77", true},
    {"?tab=grades", true},
    {"#section-3", true},
    {"HTTPS://ORVA.Example.EDU/./a/../b/%2e%2E/c", false},
    {"mailto:support@example.edu", false},
};

Url page_url() {
    auto base = parse("https://orva.example.edu/app/courses/4821/modules/index.html?x=1");
    if (!base)
        std::abort();
    return *base;
}

void parse_and_serialize_mix(benchmark::State& state) {
    Url const base = page_url();
    for (auto _ : state) {
        for (auto const& input : k_mix) {
            auto url = parse(input.text, input.relative ? &base : nullptr);
            if (!url)
                std::abort();
            auto href = url->href();
            benchmark::DoNotOptimize(href);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(k_mix)));
}
BENCHMARK(parse_and_serialize_mix);

// The common case alone: an ASCII https URL, which never reaches libidn2.
void parse_and_serialize_https(benchmark::State& state) {
    for (auto _ : state) {
        auto url = parse(k_mix[0].text);
        auto href = url->href();
        benchmark::DoNotOptimize(href);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_and_serialize_https);

// The internationalised host alone, through libidn2.
void parse_and_serialize_idn(benchmark::State& state) {
    for (auto _ : state) {
        auto url = parse(k_mix[5].text);
        auto href = url->href();
        benchmark::DoNotOptimize(href);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_and_serialize_idn);

} // namespace

BENCHMARK_MAIN();
