/*
 * Builds the benchmark's page and style sheet, measures the time since a start stamp taken from
 * the environment, and adds up memory over this process and its descendants. tree_memory first
 * scans /proc once to map each parent pid to its children, then walks that map depth-first from
 * the current pid, adding VmRSS and Pss from each visited process. The page's inline script
 * reports its load event through an __ORVA__ bridge when one exists, and otherwise through the
 * WebKit "loaded" message handler.
 */
#include "bench_common.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace orva::bench {

std::string page_html() {
    std::string rows;
    // Rows are appended until the string holds at least 8000 bytes; size() counts UTF-8 bytes, so
    // the accented letters in each row count as two.
    for (int i = 0; rows.size() < 8000; ++i) {
        rows += "<li class=\"row\"><span class=\"name\">Entrée " + std::to_string(i) +
                "</span> <span class=\"value\">valeur de démonstration</span></li>\n";
    }
    return "<!doctype html><html lang=fr><head><meta charset=utf-8><title>Bench</title>"
           "<link rel=stylesheet href=\"/styles.css\">"
           "<script>addEventListener('load', function () {"
           " if (window.__ORVA__) { window.__ORVA__.core.invoke('loaded', {}); }"
           " else { window.webkit.messageHandlers.loaded.postMessage('loaded'); } });</script>"
           "</head><body><main><h1>Réglages</h1><ul>\n" +
           rows + "</ul></main></body></html>";
}

std::string page_css() {
    std::string css;
    // Same stop rule at 16000 bytes; the body and .row rules used by the page are appended once,
    // after the loop.
    for (int i = 0; css.size() < 16000; ++i) {
        css +=
            ".rule-" + std::to_string(i) +
            " { margin: 2px 4px; padding: 1px; color: #0b2854; border-radius: 4px; font: 14px system-ui; }\n";
    }
    return css + "body { background: #fff; } .row { display: flex; gap: 8px; }\n";
}

double elapsed_ms() {
    // Unset returns -1. Otherwise the stamp is nanoseconds on the system clock, so a start
    // 2,500,000 ns ago gives 2.5; atoll yields 0 for non-numeric text, which would return the
    // whole epoch time.
    char const* start = std::getenv("ORVA_BENCH_START_NS");
    if (!start) {
        return -1;
    }
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return static_cast<double>(now - std::atoll(start)) / 1e6;
}

namespace {

// Reads the first number after the first line beginning with name; returns 0 if the file cannot be
// opened, has no such line or the value fails to parse, so a missing process adds nothing.
std::uint64_t field_kib(std::string const& path, std::string const& name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream values(line.substr(name.size()));
            std::uint64_t kib = 0;
            values >> kib;
            return kib;
        }
    }
    return 0;
}

} // namespace

TreeMemory tree_memory() {
    std::multimap<int, int> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The command name sits in parentheses and may itself contain spaces or ')', so the
            // last ')' is used; close + 2 skips ") " to land on the state field, followed by the
            // parent pid.
            auto close = text.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream rest(text.substr(close + 2));
            char state;
            int ppid = 0;
            rest >> state >> ppid;
            // A stat that could not be read gives empty text and was already skipped at npos, so
            // only readable processes enter the map.
            children.emplace(ppid, pid);
        }
        closedir(proc);
    }
    TreeMemory memory;
    std::vector<int> pending{getpid()};
    std::set<int> seen;
    while (!pending.empty()) {
        int pid = pending.back();
        pending.pop_back();
        // The set makes a pid reached twice count once.
        if (!seen.insert(pid).second) {
            continue;
        }
        std::string base = "/proc/" + std::to_string(pid);
        memory.rss_kib += field_kib(base + "/status", "VmRSS:");
        memory.pss_kib += field_kib(base + "/smaps_rollup", "Pss:");
        ++memory.processes;
        auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it) {
            pending.push_back(it->second);
        }
    }
    return memory;
}

} // namespace orva::bench
