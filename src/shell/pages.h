#pragma once
// The platform's modules known by name: the pages table and its groups.
// Constant data; every function is pure and callable from any thread.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace orva::shell {

struct PageGroup {
    std::string_view id;
    std::string_view label;
};

struct PlatformPage {
    std::string_view id;                         // lower-case ASCII letters and "_"; unique among pages
    std::string_view label;                      // French, shown in the menu and the quick list
    std::string_view path;                       // on the platform server; begins and ends with "/"
    std::string_view group;                      // the id of its PageGroup
    std::optional<std::string_view> accelerator; // "CmdOrCtrl+1" …
    bool quick = false;                          // part of the quick-access list
};

extern std::array<PageGroup, 5> const PAGE_GROUPS;
extern std::array<PlatformPage, 30> const PAGES;

// The row whose id equals `id` byte for byte, or none.
PlatformPage const* find_page(std::string_view id);

// The rows of one group, in table order; none for an unknown group.
std::vector<PlatformPage const*> pages_in_group(std::string_view group_id);

// The quick-access rows, in table order.
std::vector<PlatformPage const*> quick_pages();

} // namespace orva::shell
