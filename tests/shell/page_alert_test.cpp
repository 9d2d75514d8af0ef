// Messages shown through the page's own alert component: the script's exact
// bytes, whatever the message holds, and its evaluation in the page.

#include "shell/page_alert.h"

#include <gtest/gtest.h>

#include <string>

#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

using window::fake::FakeWindowShell;

TEST(page_alert_script, encodes_the_message_as_a_json_string_and_names_the_kind) {
    struct Case {
        char const* name;
        AlertKind kind;
        std::string message;
        std::string argument; // what stands between the parentheses
    };
    Case const cases[] = {
        {"plain", AlertKind::info, "Zoom : 110 %", R"("Zoom : 110 %")"},
        {"non-ASCII stays as it is", AlertKind::success,
         "« rapport’s é… » est enregistré dans Téléchargements.",
         R"("« rapport’s é… » est enregistré dans Téléchargements.")"},
        {"double quotes", AlertKind::error, R"(Le "fichier")", R"("Le \"fichier\"")"},
        {"a quote and a parenthesis cannot end the call", AlertKind::info, R"(");alert(1);(")",
         R"("\");alert(1);(\"")"},
        {"backslashes", AlertKind::info, R"(C:\dir\n.txt\)", R"("C:\\dir\\n.txt\\")"},
        {"line breaks and tabs in short form", AlertKind::info, "a\nb\r\nc\td\be\ff",
         R"("a\nb\r\nc\td\be\ff")"},
        {"other controls as lower-case \\u00xx", AlertKind::info, std::string("x\x01y\x1fz\x1b", 6),
         R"("x\u0001y\u001fz\u001b")"},
        {"a NUL byte", AlertKind::info, std::string("a\0b", 3), R"("a\u0000b")"},
        {"DEL, the slash and line separators are not escaped", AlertKind::info, "\x7f</script>\u2028",
         "\"\x7f</script>\u2028\""},
        {"single quotes", AlertKind::info, "l'adresse", R"("l'adresse")"},
        {"empty", AlertKind::info, "", R"("")"},
        {"not UTF-8: the empty text", AlertKind::error, "rapport\xff.pdf", R"("")"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind's name appears twice in the script, once in the typeof guard and once in the
        // call.
        std::string const kind(alert_kind_name(c.kind));
        // The method is called only when window.OrvaAlerts exists and the named member is a
        // function, so a page lacking the component or that kind runs nothing.
        EXPECT_EQ(page_alert_script(c.kind, c.message), "window.OrvaAlerts&&typeof OrvaAlerts." + kind +
                                                            "==='function'&&OrvaAlerts." + kind + "(" +
                                                            c.argument + ");");
    }
}

TEST(page_alert_script, kinds_are_the_components_method_names) {
    EXPECT_EQ(page_alert_script(AlertKind::info, "m"),
              R"(window.OrvaAlerts&&typeof OrvaAlerts.info==='function'&&OrvaAlerts.info("m");)");
    EXPECT_EQ(page_alert_script(AlertKind::success, "m"),
              R"(window.OrvaAlerts&&typeof OrvaAlerts.success==='function'&&OrvaAlerts.success("m");)");
    EXPECT_EQ(page_alert_script(AlertKind::error, "m"),
              R"(window.OrvaAlerts&&typeof OrvaAlerts.error==='function'&&OrvaAlerts.error("m");)");
}

TEST(show_page_alert, runs_the_script_in_the_window_and_drops_a_failure) {
    FakeWindowShell shell;
    ASSERT_TRUE(shell.build_window(window::new_webview_attributes("main", "https://orva.example/")));
    window::Window main(shell, "main");

    show_page_alert(main, AlertKind::success, "Fait");
    EXPECT_EQ(shell.window("main")->scripts,
              std::vector<std::string>{page_alert_script(AlertKind::success, "Fait")});

    // fail_next makes the next eval_script fail. show_page_alert hands nothing back, so neither
    // that failure nor the unknown window "absent" stops the test, and no script is recorded for
    // either.
    shell.fail_next("eval_script", "page gone");
    show_page_alert(main, AlertKind::info, "x");
    show_page_alert(window::Window(shell, "absent"), AlertKind::info, "x");
    EXPECT_EQ(shell.window("main")->scripts.size(), 1u);
}

} // namespace
} // namespace orva::shell
