/*
 * Checks the readers of the page table. find_page returns a row only for an exact id, while
 * pages_in_group and quick_pages return rows in table order. The last test asserts facts over
 * PAGES and PAGE_GROUPS that readers depend on. ids_of reduces row lists to their ids so whole
 * sequences compare in one check.
 */
#include "shell/pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orva::shell {
namespace {

std::vector<std::string_view> ids_of(std::vector<PlatformPage const*> const& rows) {
    std::vector<std::string_view> ids;
    for (auto const* row : rows) {
        ids.push_back(row->id);
    }
    return ids;
}

TEST(pages, find_page_matches_ids_exactly) {
    struct Case {
        char const* name;
        std::string_view id;
        std::string_view path; // empty: no page
    };
    Case const k_cases[] = {
        {"page id shared with a group", "help", "/aide/"},
        {"shortcut without quick access", "analysis", "/analyse/"},
        {"id with underscore", "meet_code", "/vimu/code/"},
        {"letter case differs", "Help", ""},
        {"leading space", " help", ""},
        {"trailing space", "help ", ""},
        {"group id only", "work", ""},
        {"empty", "", ""},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const* page = find_page(c.id);
        if (c.path.empty()) {
            EXPECT_EQ(page, nullptr);
        } else {
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->path, c.path);
        }
    }
}

TEST(pages, pages_in_group_keeps_table_order) {
    EXPECT_EQ(
        ids_of(pages_in_group("office")),
        (std::vector<std::string_view>{"bureau", "translator", "prompt", "analysis", "sites", "templates"}));
    auto manage = ids_of(pages_in_group("manage"));
    ASSERT_EQ(manage.size(), 8u);
    EXPECT_EQ(manage.front(), "finance");
    EXPECT_EQ(manage.back(), "audit");
    EXPECT_TRUE(pages_in_group("unknown").empty());
    // Group ids match with their letter case, just like page ids.
    EXPECT_TRUE(pages_in_group("Office").empty());
}

TEST(pages, quick_pages_are_the_eight_quick_rows) {
    EXPECT_EQ(ids_of(quick_pages()), (std::vector<std::string_view>{"dashboards", "tasks", "requests", "team",
                                                                    "cloud", "mail", "agenda", "bureau"}));
}

TEST(pages, table_facts_readers_rely_on) {
    std::set<std::string_view> ids;
    std::set<std::string_view> groups;
    for (auto const& group : PAGE_GROUPS) {
        groups.insert(group.id);
    }
    // Accelerators must run CmdOrCtrl+1, +2 and on in table order; ending at 10 means exactly nine
    // rows carry one.
    int next_digit = 1;
    for (auto const& page : PAGES) {
        SCOPED_TRACE(std::string(page.id));
        EXPECT_TRUE(ids.insert(page.id).second) << "duplicate id";
        EXPECT_TRUE(groups.contains(page.group));
        // A path has at least two characters, starts and ends with '/', and its second character
        // is not '/'. So "/" alone and "//x/" fail.
        ASSERT_GE(page.path.size(), 2u);
        EXPECT_EQ(page.path.front(), '/');
        EXPECT_EQ(page.path.back(), '/');
        EXPECT_NE(page.path[1], '/');
        if (page.accelerator) {
            EXPECT_EQ(*page.accelerator, "CmdOrCtrl+" + std::to_string(next_digit++));
        }
    }
    EXPECT_EQ(next_digit, 10);
}

} // namespace
} // namespace orva::shell
