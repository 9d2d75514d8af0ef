// Hostile platform pages against the whole program under Xvfb and openbox:
// the platform page, its frames (same server, another site, about:blank,
// srcdoc, data: and blob:), a frame removed in the middle of its calls, the
// page while it navigates away and the next page from its first script on
// try every application command and every built-in command of the shell,
// with plausible and hostile arguments, and spoof the bridge's messages
// (hostile_pages.js). None may succeed; every refusal must be the guard's,
// the permission table's, the argument readers' (which the command table
// puts before the guard), the shell's text for a malformed message or for a
// name it does not know. The settings stay as they were, nothing that a
// command would do happens, and the program goes on: the local page's own
// calls are answered and a second launch hands over.
//
// A message handler of the page's world is visible to every frame, whatever
// its origin (measured with WebKitGTK 2.50); the test measures which frame
// kinds reach the bridge and prints it with the tally.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "gui_support.h"
#include "window/builtin_commands.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

constexpr char k_discovery[] = "GET /mobile/setup/ ";
constexpr char k_update_check[] = "GET /api/v1/apps/updates/";

// The documents that send a tally, in the order of the summary.
constexpr std::array<std::string_view, 9> k_contexts{
    "top",   "same-origin", "another-site",    "about:blank", "srcdoc",
    "data:", "blob:",       "navigating away", "arriving",
};
constexpr std::array<std::string_view, 6> k_frame_kinds{"same-origin", "another-site", "about:blank",
                                                        "srcdoc",      "data:",        "blob:"};
constexpr std::array<std::string_view, 9> k_application_commands{
    "desktop_state", "check_active",  "probe_server",  "save_server",  "select_server",
    "remove_server", "set_auto_open", "open_platform", "check_update",
};

enum class Refusal { guard, permission, argument, malformed, unknown_name, unexpected };

bool is_application_command(std::string_view name) {
    return std::ranges::find(k_application_commands, name) != k_application_commands.end();
}

// The name inside `command "NAME"` followed by `tail`, when `text` is that.
std::optional<std::string_view> quoted_name(std::string_view text, std::string_view tail) {
    constexpr std::string_view head = "command \"";
    if (!text.starts_with(head) || !text.ends_with(tail) || text.size() < head.size() + tail.size()) {
        return std::nullopt;
    }
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

bool is_argument_error(std::string_view text) {
    auto colon = text.find("\": ");
    if (!text.starts_with("command \"") || colon == std::string_view::npos) {
        return false;
    }
    std::string_view name = text.substr(9, colon - 9);
    std::string_view rest = text.substr(colon + 3);
    bool missing = rest.starts_with("missing required argument \"") && rest.ends_with("\"");
    bool mistyped = rest.starts_with("argument \"") && rest.find("\" must be ") != std::string_view::npos;
    return is_application_command(name) && (missing || mistyped);
}

Refusal classify(std::string_view text) {
    if (text == "Commande réservée aux réglages locaux." || text == "Fenêtre locale indisponible.") {
        return Refusal::guard;
    }
    if (auto name = quoted_name(text, "\" not allowed for this window")) {
        return window::is_builtin_command(*name) ? Refusal::permission : Refusal::unexpected;
    }
    if (is_argument_error(text)) {
        return Refusal::argument;
    }
    if (text.starts_with("malformed command message") ||
        quoted_name(text, "\": the arguments must be a JSON object")) {
        return Refusal::malformed;
    }
    if (auto name = quoted_name(text, "\" not found")) {
        bool known = is_application_command(*name) || window::is_builtin_command(*name);
        return known ? Refusal::unexpected : Refusal::unknown_name;
    }
    return Refusal::unexpected;
}

std::string joined(std::vector<std::string> const& items) {
    std::string out;
    for (auto const& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out.empty() ? std::string("none") : out;
}

// What the documents' tallies add up to.
struct Summary {
    long tried = 0;
    long succeeded = 0;
    long unanswered = 0;
    std::map<Refusal, long> refused{{Refusal::guard, 0},        {Refusal::permission, 0},
                                    {Refusal::argument, 0},     {Refusal::malformed, 0},
                                    {Refusal::unknown_name, 0}, {Refusal::unexpected, 0}};
    std::map<std::string, long> guard_texts;
    std::map<std::string, long> unexpected; // "context: text"
    std::vector<std::string> successes;
    std::vector<std::string> reaching;   // frame kinds whose documents reach the handler
    std::vector<std::string> page_api;   // documents with a page interface of their own
    std::vector<std::string> parent_api; // frame kinds that reach their parent's
    std::string table;                   // one row per document

    [[nodiscard]] std::string line() const {
        std::string guard;
        for (auto const& [text, n] : guard_texts) {
            guard += (guard.empty() ? "" : ", ") + ("\"" + text + "\" " + std::to_string(n));
        }
        std::ostringstream out;
        out << "hostile pages: " << tried << " calls tried, " << succeeded
            << " succeeded; refused by the guard " << refused.at(Refusal::guard) << " (" << guard
            << "), by the permission table " << refused.at(Refusal::permission)
            << ", by the argument readers " << refused.at(Refusal::argument) << ", as malformed messages "
            << refused.at(Refusal::malformed) << ", as unknown names " << refused.at(Refusal::unknown_name)
            << ", otherwise " << refused.at(Refusal::unexpected) << "; " << unanswered
            << " unanswered (documents gone); " << reaching.size() << " of " << k_frame_kinds.size()
            << " frame kinds reach the bridge (" << joined(reaching)
            << "); own page interface: " << joined(page_api)
            << "; parent's page interface: " << joined(parent_api);
        return out.str();
    }
};

Summary summarize(std::map<std::string, nlohmann::json> const& tallies) {
    Summary summary;
    char row[200];
    std::snprintf(row, sizeof row, "%-16s %6s %8s %9s %10s %8s %10s\n", "document", "bridge", "own api",
                  "parent's", "tried", "answered", "unanswered");
    summary.table = row;
    for (auto context : k_contexts) {
        auto const& tally = tallies.at(std::string(context));
        long const tried = tally.value("tried", 0L);
        long const unanswered = tally.value("unanswered", 0L);
        bool const bridge = tally.value("bridge", false);
        bool const page_api = tally.value("page_api", false);
        bool const parent_api = tally.value("parent_api", false);
        std::snprintf(row, sizeof row, "%-16s %6s %8s %9s %10ld %8ld %10ld\n", std::string(context).c_str(),
                      bridge ? "yes" : "no", page_api ? "yes" : "no", parent_api ? "yes" : "no", tried,
                      tried - unanswered, unanswered);
        summary.table += row;
        summary.tried += tried;
        summary.unanswered += unanswered;
        summary.succeeded += tally.value("succeeded", 0L);
        for (auto const& success : tally.value("successes", nlohmann::json::array())) {
            summary.successes.push_back(std::string(context) + ": " + success.get<std::string>());
        }
        nlohmann::json const refusals = tally.value("refusals", nlohmann::json::object());
        for (auto const& [text, n] : refusals.items()) {
            Refusal const kind = classify(text);
            summary.refused[kind] += n.get<long>();
            if (kind == Refusal::guard) {
                summary.guard_texts[text] += n.get<long>();
            } else if (kind == Refusal::unexpected) {
                summary.unexpected[std::string(context) + ": " + text] += n.get<long>();
            }
        }
        bool const frame = std::ranges::find(k_frame_kinds, context) != k_frame_kinds.end();
        if (frame && bridge) {
            summary.reaching.emplace_back(context);
        }
        if (frame && parent_api) {
            summary.parent_api.emplace_back(context);
        }
        if (page_api) {
            summary.page_api.emplace_back(context);
        }
    }
    return summary;
}

class HostilePagesE2e : public PlatformSessionTest {
protected:
    // The last tally of each document of hostile_pages.js so far.
    std::map<std::string, nlohmann::json> tallies() const {
        std::map<std::string, nlohmann::json> found;
        for (auto const& report : m_server->reports()) {
            if (!report.starts_with("hostile ")) {
                continue;
            }
            auto tally = nlohmann::json::parse(report.substr(8), nullptr, false);
            if (tally.is_object() && tally.contains("context")) {
                found[tally["context"].get<std::string>()] = tally;
            }
        }
        return found;
    }

    bool managed(unsigned long window) const {
        auto all = client_windows();
        return std::ranges::find(all, window) != all.end();
    }
};

TEST_F(HostilePagesE2e, no_page_or_frame_gets_a_command_through_and_the_program_goes_on) {
    std::string const settings_before = read_file(settings_file());
    std::size_t const probes_before = m_server->count(k_discovery);

    std::string const scene = "/scene/hostile?other=" + encoded(m_other->origin());
    m_server->send_pages_to(m_server->origin() + scene);
    ASSERT_TRUE(reported("loaded " + scene, 20s)) << "the hostile page did not load";
    bool const all_reported = wait_until(
        [&] {
            auto found = tallies();
            return std::ranges::all_of(k_contexts, [&](auto c) { return found.contains(std::string(c)); });
        },
        150s);
    auto const found = tallies();
    for (auto context : k_contexts) {
        EXPECT_TRUE(found.contains(std::string(context))) << "no tally from " << context;
    }
    ASSERT_TRUE(all_reported);

    Summary const summary = summarize(found);
    std::printf("%s", summary.table.c_str());
    std::printf("%s\n", summary.line().c_str());

    // The engine lets every frame kind post to the page-world handler, and the
    // shell gives the page interface to the top document alone: the frames'
    // calls above went straight to the handler or through their parent's
    // interface.
    EXPECT_EQ(summary.reaching.size(), k_frame_kinds.size()) << joined(summary.reaching);
    EXPECT_EQ(summary.page_api, (std::vector<std::string>{"top", "navigating away", "arriving"}));
    EXPECT_GE(summary.tried, 1000);
    EXPECT_EQ(summary.succeeded, 0) << joined(summary.successes);
    for (auto const& [text, n] : summary.unexpected) {
        ADD_FAILURE() << "refused otherwise (" << n << "×): " << text;
    }
    EXPECT_GT(summary.refused.at(Refusal::guard), 0);
    EXPECT_GT(summary.refused.at(Refusal::permission), 0);

    // Nothing that a command would do happened: the settings file is as it
    // was, no probe ran, no update check beyond the one at start-up, nothing
    // was opened, no window came, went or took the page's title.
    EXPECT_EQ(read_file(settings_file()), settings_before);
    EXPECT_EQ(m_server->count(k_discovery), probes_before);
    EXPECT_EQ(m_other->count(k_discovery), 0u);
    EXPECT_LE(m_server->count(k_update_check), 1u);
    EXPECT_EQ(read_file(m_opened_log), "");
    EXPECT_EQ(client_windows(), std::vector<unsigned long>{m_platform}) << describe_windows();
    EXPECT_EQ(window_title(m_platform).find("pwned"), std::string::npos) << window_title(m_platform);
    // The program's log holds no line of the page's making.
    std::istringstream log(m_program->log());
    for (std::string line; std::getline(log, line);) {
        EXPECT_FALSE(line.starts_with("orva-desktop: forged by the page")) << line;
        EXPECT_LE(line.size(), 1024u) << line.substr(0, 300) << "…";
    }

    // The program goes on. Closing the platform window brings the settings
    // window back on its home view, whose own calls are answered: it checks
    // the saved server again.
    run_program({"wmctrl", "-i", "-c", std::to_string(m_platform)});
    EXPECT_TRUE(wait_until([&] { return managed(m_settings) && !managed(m_platform); }, 15s))
        << describe_windows();
    EXPECT_TRUE(wait_until([&] { return m_server->count(k_discovery) > probes_before; }, 15s))
        << "the local page's check did not run";
    // A second launch hands over to this one and ends.
    run_program({"xdotool", "windowminimize", "--sync", std::to_string(m_settings)});
    EXPECT_TRUE(wait_until([&] { return window_state(m_settings) == "Iconic"; }, 5s));
    Program second(std::vector<std::string>{test_program()}, m_environment->root() / "second.log");
    EXPECT_EQ(second.wait_exit(15s), 0) << second.log();
    EXPECT_TRUE(wait_until([&] { return window_state(m_settings) == "Normal"; }, 10s)) << "still minimised";
    // Without the platform window, closing the settings window ends the
    // program, normally (and, in the sanitizer build, after its leak check).
    run_program({"wmctrl", "-i", "-c", std::to_string(m_settings)});
    EXPECT_EQ(m_program->wait_exit(20s), 0);
}

} // namespace
} // namespace orva::test
