/*
 * Holds the constant tables of the platform's page groups and pages, and three lookups that scan
 * the page table in order. Each lookup hands back pointers into `PAGES` itself, a namespace-scope
 * array that lives as long as the program, so no row is copied and the pointers stay valid. The
 * order of the rows in `PAGES` is the order in which `pages_in_group` and `quick_pages` report
 * them.
 */
#include "shell/pages.h"

namespace orva::shell {

// The order here is the group order. A page's `group` must equal one of these ids byte for byte
// for `pages_in_group` to find that page.
std::array<PageGroup, 5> const PAGE_GROUPS = {{
    {"work", "Mon travail"},
    {"collab", "Échanger"},
    {"office", "Outils du bureau"},
    {"manage", "Gestion"},
    {"help", "Aide et compte"},
}};

// clang-format off
std::array<PlatformPage, 30> const PAGES = {{
    {"dashboards", "Tableaux de bord", "/dashboard/", "work", "CmdOrCtrl+1", true},
    {"tasks", "Mes tâches et attributions", "/projectflow/tasks/", "work", "CmdOrCtrl+2", true},
    {"requests", "Requêtes", "/projectflow/requests/", "work", "CmdOrCtrl+3", true},
    {"projects", "Gestion des projets", "/gestion-projets/", "work", std::nullopt, false},
    {"dossiers", "Fil des dossiers", "/dossiers/", "work", std::nullopt, false},
    {"documents", "Formulaires publiés", "/forms/published-documents/", "work", std::nullopt, false},
    {"team", "Vimu", "/vimu/", "collab", "CmdOrCtrl+4", true},
    {"cloud", "Cloud", "/cloud/", "collab", "CmdOrCtrl+5", true},
    {"mail", "Webmail", "/params/mail/", "collab", "CmdOrCtrl+6", true},
    {"agenda", "Agenda", "/agenda/", "collab", "CmdOrCtrl+7", true},
    {"collaboration", "Centre de collaboration", "/collaboration/", "collab", std::nullopt, false},
    {"meet_code", "Rejoindre une réunion (identifiant)", "/vimu/code/", "collab", std::nullopt, false},
    {"bureau", "Outils du bureau", "/bureau/", "office", "CmdOrCtrl+8", true},
    {"translator", "Traducteur", "/bureau/traducteur/", "office", std::nullopt, false},
    {"prompt", "Prompt", "/prompt/", "office", std::nullopt, false},
    {"analysis", "Analyse", "/analyse/", "office", "CmdOrCtrl+9", false},
    {"sites", "Générateur de sites", "/sites/", "office", std::nullopt, false},
    {"templates", "Galerie des modèles", "/modeles/", "office", std::nullopt, false},
    {"finance", "Gestion financière", "/gestion-financiere/", "manage", std::nullopt, false},
    {"hr", "Personnel", "/personnel/", "manage", std::nullopt, false},
    {"logistics", "Patrimoine et logistique", "/logistique/", "manage", std::nullopt, false},
    {"procurement", "Passation des marchés", "/marches/", "manage", std::nullopt, false},
    {"monitoring", "Suivi et évaluation", "/suivi-evaluation/", "manage", std::nullopt, false},
    {"seals", "Sceaux", "/sceaux/", "manage", std::nullopt, false},
    {"cards", "Cartes et pointage", "/cartes/", "manage", std::nullopt, false},
    {"audit", "Journal d'audit", "/journal-audit/", "manage", std::nullopt, false},
    {"space", "Mon espace", "/mon-espace/", "help", std::nullopt, false},
    {"account", "Mon compte", "/mon-compte/", "help", std::nullopt, false},
    {"services", "Mes services", "/mes-services/", "help", std::nullopt, false},
    {"help", "Aide", "/aide/", "help", std::nullopt, false},
}};
// clang-format on

PlatformPage const* find_page(std::string_view id) {
    // A linear scan of the 30 rows that stops at the first equal id. For example, "team" yields
    // the row whose path is "/vimu/", while "Team" yields null because the comparison is exact.
    for (auto const& page : PAGES) {
        if (page.id == id) {
            return &page;
        }
    }
    return nullptr;
}

// Collects the matching rows in table order. "work" gives six rows, from "dashboards" to
// "documents"; an unknown id gives an empty vector rather than an error.
std::vector<PlatformPage const*> pages_in_group(std::string_view group_id) {
    std::vector<PlatformPage const*> rows;
    for (auto const& page : PAGES) {
        if (page.group == group_id) {
            rows.push_back(&page);
        }
    }
    return rows;
}

// Keeps only the rows flagged `quick`, eight in the table. An accelerator alone does not make a
// row quick: "analysis", with "CmdOrCtrl+9" but `quick` false, is left out.
std::vector<PlatformPage const*> quick_pages() {
    std::vector<PlatformPage const*> rows;
    for (auto const& page : PAGES) {
        if (page.quick) {
            rows.push_back(&page);
        }
    }
    return rows;
}

} // namespace orva::shell
