#pragma once
// What both benchmark programs share: the page, the clock since the runner
// started the program, and the memory of the whole process tree.

#include <cstdint>
#include <string>

namespace orva::bench {

// A ~9 KB page that links a ~16 KB style sheet and reports its load event
// through whichever channel the program offers.
std::string page_html();
std::string page_css();

// Milliseconds since ORVA_BENCH_START_NS (CLOCK_REALTIME, set by the runner
// just before it started this program).
double elapsed_ms();

struct TreeMemory {
    std::uint64_t rss_kib = 0;
    std::uint64_t pss_kib = 0;
    int processes = 0;
};

// This process and all of its descendants (WebKit's helper processes and
// their sandbox included).
TreeMemory tree_memory();

} // namespace orva::bench
