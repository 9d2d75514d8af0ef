/*
 * Each case is a named function of a Harness that reduces what it saw to one text, compared
 * verbatim with an expected text. run_cases runs the cases in order on one shared shell.
 * window_operations lists every per-window call once, so live_shell_cases and ended_shell_cases
 * can generate the "unknown label" and "shell has ended" cases for all of them. The other cases
 * check labels, sizes, zoom, closing and event handlers. Because the cases share a shell, each
 * live case must close whatever it builds.
 */
#pragma once
// The window shell's rules as one table of cases, run against the fake shell
// (tests/window/fake, unit) and against the GTK shell under Xvfb
// (tests/window/gtk, gui): a case that passes on one back end and fails on
// the other is a rule that one of them breaks.
//
// Each case answers what it saw as text: "ok", "ok: <value>" or the error.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "window/window_shell.h"

namespace orva::test::window_rules {

using window::WindowShell;

// What a case may ask of the back end beyond `WindowShell`.
struct Harness {
    // A reference, so the shell must outlive every case run with this harness. Copying a Harness,
    // as run_cases does, shares the same shell.
    WindowShell& shell;
    // Lets the shell deliver what it has queued until `done` answers true,
    // within a few seconds; answers `done()`. The GTK shell iterates its
    // main loop; the fake acts at once and has nothing to deliver.
    std::function<bool(std::function<bool()> const& done)> settle;
};

// name goes into SCOPED_TRACE. run performs the case and returns its outcome text, which must
// equal expected exactly.
struct Case {
    std::string name;
    std::function<std::string(Harness&)> run;
    std::string expected;
};

// A Result<void> has no value to show, so success is just "ok".
inline std::string outcome(Result<void> const& result) {
    return result ? "ok" : result.error();
}

// Errors pass through as their message. Strings and bools are shown after "ok: ". Any other value
// type reduces to plain "ok", so such values never enter the comparison.
template <class T>
std::string outcome(Result<T> const& result) {
    if (!result) {
        return result.error();
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return "ok: " + *result;
    } else if constexpr (std::is_same_v<T, bool>) {
        return *result ? "ok: true" : "ok: false";
    } else {
        return "ok";
    }
}

// Every operation on one window, by name.
struct Operation {
    // name prefixes the generated case names. run calls one WindowShell method on the given label
    // with fixed arguments.
    std::string_view name;
    std::function<std::string(WindowShell&, std::string const& label)> run;
};

// Not print_webview: on a window that exists it opens the print dialog and
// waits for it to close.
inline std::vector<Operation> const& window_operations() {
    // A function-local static, built on the first call and shared by both case lists. The event
    // handler registered here does nothing, so registering it has no effect beyond the label
    // check.
    static std::vector<Operation> const k_operations = {
        {"on_window_event",
         [](WindowShell& s, std::string const& l) {
             return outcome(s.on_window_event(l, [](window::WindowEvent&) {}));
         }},
        {"show_window", [](WindowShell& s, std::string const& l) { return outcome(s.show_window(l)); }},
        {"hide_window", [](WindowShell& s, std::string const& l) { return outcome(s.hide_window(l)); }},
        {"focus_window", [](WindowShell& s, std::string const& l) { return outcome(s.focus_window(l)); }},
        {"unminimize_window",
         [](WindowShell& s, std::string const& l) { return outcome(s.unminimize_window(l)); }},
        {"set_window_title",
         [](WindowShell& s, std::string const& l) { return outcome(s.set_window_title(l, "Orva Desktop")); }},
        {"get_window_title",
         [](WindowShell& s, std::string const& l) { return outcome(s.get_window_title(l)); }},
        {"is_window_focused",
         [](WindowShell& s, std::string const& l) { return outcome(s.is_window_focused(l)); }},
        {"is_window_maximized",
         [](WindowShell& s, std::string const& l) { return outcome(s.is_window_maximized(l)); }},
        {"is_window_minimized",
         [](WindowShell& s, std::string const& l) { return outcome(s.is_window_minimized(l)); }},
        {"is_window_visible",
         [](WindowShell& s, std::string const& l) { return outcome(s.is_window_visible(l)); }},
        {"get_scale_factor",
         [](WindowShell& s, std::string const& l) { return outcome(s.get_scale_factor(l)); }},
        {"get_inner_size", [](WindowShell& s, std::string const& l) { return outcome(s.get_inner_size(l)); }},
        {"request_user_attention",
         [](WindowShell& s, std::string const& l) {
             return outcome(s.request_user_attention(l, window::AttentionKind::informational));
         }},
        {"set_badge_count",
         [](WindowShell& s, std::string const& l) { return outcome(s.set_badge_count(l, 2)); }},
        {"eval_script", [](WindowShell& s, std::string const& l) { return outcome(s.eval_script(l, "1")); }},
        {"get_webview_url",
         [](WindowShell& s, std::string const& l) { return outcome(s.get_webview_url(l)); }},
        {"navigate_webview",
         [](WindowShell& s,
            std::string const&
                l) { return outcome(s.navigate_webview(l, window::local_url("index.html"))); }},
        {"set_window_zoom",
         [](WindowShell& s, std::string const& l) { return outcome(s.set_window_zoom(l, 1.0)); }},
        {"execute_editing_command",
         [](WindowShell& s, std::string const& l) { return outcome(s.execute_editing_command(l, "Copy")); }},
        {"run_isolated_script",
         [](WindowShell& s,
            std::string const&
                l) { return outcome(s.run_isolated_script(l, "orva-test", "return 1;", nullptr)); }},
    };
    return k_operations;
}

// Every window the cases build loads the same local page under a fixed title. Callers change the
// sizes before building.
inline window::WindowBuilder builder(std::string label) {
    auto built = window::new_webview_attributes(std::move(label), window::local_url("index.html"));
    built.title = "orva-window-rules";
    return built;
}

// Closes `label` as `close_window` does and waits until it has gone.
inline std::string close_and_wait(Harness& h, std::string const& label) {
    // An accepted close may leave the window in place for a while, so the label is polled through
    // settle. "still open" reports a close that did not finish within settle's time.
    auto closed = h.shell.close_window(label);
    if (!closed) {
        return closed.error();
    }
    return h.settle([&] { return !h.shell.has_window(label); }) ? "ok" : "still open";
}

// Joins with commas and no spaces: {"main","b"} gives "main,b", and an empty list gives an empty
// text.
inline std::string join(std::vector<std::string> const& labels) {
    std::string text;
    for (auto const& label : labels) {
        text += (text.empty() ? "" : ",") + label;
    }
    return text;
}

// Cases on a running shell. Each starts with the window "main" (the local
// page "index.html") open, and leaves it so.
inline std::vector<Case> live_shell_cases() {
    // The non-finite values feed the zoom and size cases, which expect them to be rejected.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const infinity = std::numeric_limits<double>::infinity();
    std::vector<Case> cases;
    // One case per listed operation, each expecting the same "not found" text for a label that no
    // window has.
    for (auto const& operation : window_operations()) {
        cases.push_back({std::string(operation.name) + " of a label no window has",
                         [run = operation.run](Harness& h) { return run(h.shell, "nobody"); },
                         "window \"nobody\" not found"});
    }
    // print_webview is left out of window_operations, but on a missing label it is expected to
    // fail at once, so it gets its own case here.
    cases.push_back({"print_webview of a label no window has",
                     [](Harness& h) { return outcome(h.shell.print_webview("nobody")); },
                     "window \"nobody\" not found"});
    // run_cases has reopened "main" before this case runs, so a second window with that label must
    // be refused.
    cases.push_back({"a label in use",
                     [](Harness& h) { return outcome(h.shell.build_window(builder("main"))); },
                     "a window labelled \"main\" already exists"});
    // Zero, a negative value, NaN and negative infinity must all be refused; 1.5 below is
    // accepted.
    for (auto [name, zoom] : {std::pair{"0", 0.0}, {"-1", -1.0}, {"NaN", nan}, {"-infinity", -infinity}}) {
        cases.push_back({std::string("zoom ") + name,
                         [zoom](Harness& h) { return outcome(h.shell.set_window_zoom("main", zoom)); },
                         "invalid zoom factor"});
    }
    cases.push_back(
        {"zoom 1.5", [](Harness& h) { return outcome(h.shell.set_window_zoom("main", 1.5)); }, "ok"});
    // An empty world name must be refused at the call. If settle sees the callback run, "
    // (answered)" is appended and the case fails.
    cases.push_back({"an isolated script without a world's name",
                     [](Harness& h) {
                         bool answered = false;
                         auto seen = outcome(h.shell.run_isolated_script(
                             "main", "", "return 1;", [&](Result<std::string> const&) { answered = true; }));
                         return seen + (h.settle([&] { return answered; }) ? " (answered)" : "");
                     },
                     "an isolated script needs a world name"});
    // With a missing window and an invalid zoom together, the expected text is the missing window,
    // so the label is checked first.
    cases.push_back({"an invalid zoom of a label no window has",
                     [](Harness& h) { return outcome(h.shell.set_window_zoom("nobody", 0)); },
                     "window \"nobody\" not found"});

    // Each row sets either the inner size or the minimum size and leaves the other empty, so the
    // expected text shows which of the two was refused.
    struct SizeCase {
        char const* name;
        std::optional<window::LogicalSize> inner;
        std::optional<window::LogicalSize> minimum;
        char const* expected;
    };
    SizeCase const k_sizes[] = {
        {"an inner width that is not a number", window::LogicalSize{nan, 400}, {}, "invalid inner size"},
        {"a negative inner height", window::LogicalSize{400, -1}, {}, "invalid inner size"},
        {"an inner width beyond the desktop's", window::LogicalSize{32768, 400}, {}, "invalid inner size"},
        {"an infinite minimum height", {}, window::LogicalSize{400, infinity}, "invalid minimum inner size"},
        {"a negative minimum width", {}, window::LogicalSize{-5, 300}, "invalid minimum inner size"},
    };
    // size is captured by copy because k_sizes is local and the lambdas outlive this function. A
    // refused build must leave no window: " (built)" would break the expected text.
    for (auto const& size : k_sizes) {
        cases.push_back({std::string("a builder with ") + size.name,
                         [size](Harness& h) {
                             auto built = builder("sized");
                             built.inner_size = size.inner;
                             built.min_inner_size = size.minimum;
                             auto answer = outcome(h.shell.build_window(std::move(built)));
                             return answer + (h.shell.has_window("sized") ? " (built)" : "");
                         },
                         size.expected});
    }
    // A valid inner size with a zero minimum is accepted. The window is then closed, so the next
    // case finds only "main".
    cases.push_back({"sizes within the rules",
                     [](Harness& h) {
                         auto built = builder("sized");
                         built.inner_size = window::LogicalSize{640, 480};
                         window::set_builder_min_size(built, 0, 0);
                         std::string seen = outcome(h.shell.build_window(std::move(built)));
                         return seen + "; " + close_and_wait(h, "sized");
                     },
                     "ok; ok"});

    // The list is in creation order, not sorted, so "b", built before "a", comes first. Closed
    // windows leave the list.
    cases.push_back({"windows are listed in creation order",
                     [](Harness& h) {
                         (void)h.shell.build_window(builder("b"));
                         (void)h.shell.build_window(builder("a"));
                         // One step per statement: the operands of a sum run in no fixed order.
                         std::string seen = join(h.shell.list_webview_windows());
                         seen += "; " + close_and_wait(h, "b");
                         seen += "; " + close_and_wait(h, "a");
                         return seen + "; " + join(h.shell.list_webview_windows());
                     },
                     "main,b,a; ok; ok; main"});
    // After a close the label is gone from get_window_title and find_window alike. It can then be
    // reused for a new window, which is closed as well.
    cases.push_back({"a closed window is not found and its label is free again",
                     [](Harness& h) {
                         (void)h.shell.build_window(builder("closing"));
                         std::string seen = close_and_wait(h, "closing");
                         seen += "; " + outcome(h.shell.get_window_title("closing"));
                         seen += window::find_window(h.shell, "closing") ? "; found" : "; not found";
                         seen += "; " + outcome(h.shell.build_window(builder("closing")));
                         return seen + "; " + close_and_wait(h, "closing");
                     },
                     "ok; window \"closing\" not found; not found; ok; ok"});
    // The destroyed event must come after the window has left the shell's records, so the handler
    // already sees has_window false and only "main" listed. If the event never arrives, seen stays
    // empty and the case fails.
    cases.push_back({"destroyed handlers see the label free",
                     [](Harness& h) {
                         (void)h.shell.build_window(builder("closing"));
                         std::string seen;
                         (void)h.shell.on_window_event("closing", [&](window::WindowEvent& event) {
                             if (event.kind() == window::WindowEvent::Kind::destroyed) {
                                 seen = std::string(h.shell.has_window("closing") ? "has it" : "has it not") +
                                        ", lists " + join(h.shell.list_webview_windows());
                             }
                         });
                         std::string closed = close_and_wait(h, "closing");
                         return closed + "; " + seen;
                     },
                     "ok; has it not, lists main"});
    // The handler counts close requests. The first request calls prevent_window_close and the
    // second throws, and both must leave the window open. The close made by close_and_wait then
    // goes through.
    cases.push_back({"close handlers may keep the window, and one that throws keeps it too",
                     [](Harness& h) {
                         (void)h.shell.build_window(builder("kept"));
                         int asked = 0;
                         (void)h.shell.on_window_event("kept", [&](window::WindowEvent& event) {
                             if (event.kind() != window::WindowEvent::Kind::close_requested) {
                                 return;
                             }
                             ++asked;
                             if (asked == 1) {
                                 event.prevent_window_close();
                             } else if (asked == 2) {
                                 throw std::runtime_error("the handler failed");
                             }
                         });
                         std::string seen;
                         // Each round waits until the handler has seen that many requests. The
                         // settle answer is not checked; the has_window test alone decides between
                         // " kept" and " closed".
                         for (int expected = 1; expected <= 2; ++expected) {
                             auto closed = outcome(h.shell.close_window("kept"));
                             h.settle([&] { return asked == expected; });
                             seen += closed + (h.shell.has_window("kept") ? " kept" : " closed") + "; ";
                         }
                         return seen + close_and_wait(h, "kept");
                     },
                     "ok kept; ok kept; ok"});
    // The window built from local_url("index.html") must report the full URL on the local scheme
    // with the host localhost.
    cases.push_back({"the URL of a window that loads local content",
                     [](Harness& h) { return outcome(h.shell.get_webview_url("main")); },
                     "ok: orva://localhost/index.html"});
    return cases;
}

// Cases of a shell that has ended: cleaned up, or its loop ended with the
// last window. "main" was open before.
inline std::vector<Case> ended_shell_cases() {
    // For a shell whose loop has ended, every per-window operation on "main", which was open
    // before, must report the end rather than "not found".
    std::vector<Case> cases;
    for (auto const& operation : window_operations()) {
        cases.push_back({std::string(operation.name) + " after the end",
                         [run = operation.run](Harness& h) { return run(h.shell, "main"); },
                         "the window shell has ended"});
    }
    cases.push_back({"print_webview after the end",
                     [](Harness& h) { return outcome(h.shell.print_webview("main")); },
                     "the window shell has ended"});
    // A build after the end must fail and must not register the label.
    cases.push_back({"building a window after the end",
                     [](Harness& h) {
                         std::string seen = outcome(h.shell.build_window(builder("main")));
                         return seen + (h.shell.has_window("main") ? " (built)" : "");
                     },
                     "the window shell has ended"});
    // An ended shell keeps no windows: no "main" and an empty list, shown as "[]".
    cases.push_back({"no window is left",
                     [](Harness& h) {
                         return std::string(h.shell.has_window("main") ? "main" : "no main") + "; [" +
                                join(h.shell.list_webview_windows()) + "]";
                     },
                     "no main; []"});
    // dispatch_to_main after the end must not run the work. settle then times out, and the case
    // expects "dropped".
    cases.push_back({"main-thread work is dropped",
                     [](Harness& h) {
                         bool ran = false;
                         h.shell.dispatch_to_main([&ran] { ran = true; });
                         return h.settle([&] { return ran; }) ? "ran" : "dropped";
                     },
                     "dropped"});
    return cases;
}

// Runs `cases` in order on the harness's shell; with `reopen_main`, a window
// "main" is built again before each case that finds none.
inline void run_cases(Harness h, std::vector<Case> const& cases, bool reopen_main) {
    // Each failure is tagged with its case name. If rebuilding "main" fails, the ASSERT returns
    // from run_cases and skips the remaining cases.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // With reopen_main false, a case that closes "main" leaves the next case without it.
        if (reopen_main && !h.shell.has_window("main")) {
            ASSERT_TRUE(h.shell.build_window(builder("main")));
        }
        EXPECT_EQ(c.run(h), c.expected);
    }
}

} // namespace orva::test::window_rules
