// SPDX-License-Identifier: MIT
// The menu catalogue and its labels: language choice, the two label tables, missing keys, and
// the platform-neutral menu bar that build_menu_bar returns.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "menu/catalogue.hpp"
#include "menu/menu.hpp"

namespace {

using orvanta::menu::build_menu_bar;
using orvanta::menu::build_menu_bar_with;
using orvanta::menu::CatalogueKind;
using orvanta::menu::LabelTable;
using orvanta::menu::menu_catalogue;
using orvanta::menu::menu_label;
using orvanta::menu::menu_labels;
using orvanta::shell::MenuBar;
using orvanta::shell::MenuItem;
using orvanta::shell::PredefinedItem;
using orvanta::shell::Submenu;

// Compared position by position with titles(), so the order is that of the bar. Adding, moving or
// renaming a menu means changing both title lists, and the tests that index bar.menus with 0, 1 or
// 2 depend on the same order.
const std::vector<std::string> kFrenchTitles = {"Fichier", "Merivel",     "Édition", "Affichage", "Analyse",
                                                "Outils",  "Plugins",     "Données", "Standards", "Éléments",
                                                "CRM",     "Utilisateur", "Fenêtre", "Aide"};
const std::vector<std::string> kEnglishTitles = {"File",  "Merivel", "Edit",   "View",      "Analysis",
                                                 "Tools", "Plugins", "Data",   "Standards", "Elements",
                                                 "CRM",   "User",    "Window", "Help"};

std::vector<std::string> titles(const MenuBar& bar) {
    std::vector<std::string> result;
    for (const Submenu& menu : bar.menus) result.push_back(menu.title);
    return result;
}

// The item with `id` anywhere in the bar, nested submenus included.
const MenuItem* find_item(const std::vector<orvanta::shell::MenuEntry>& entries, const std::string& id) {
    for (const auto& entry : entries) {
        // Matches on the identifier; the label plays no part. An entry that holds neither a
        // MenuItem nor a Submenu, such as a PredefinedItem, fails both get_if calls and is passed
        // over.
        if (const auto* item = std::get_if<MenuItem>(&entry.value); item && item->id == id) return item;
        if (const auto* nested = std::get_if<Submenu>(&entry.value)) {
            if (const MenuItem* found = find_item(nested->entries, id)) return found;
        }
    }
    return nullptr;
}

// The result points into `bar`, so it is usable only while that bar lives. Null means that no menu
// has the identifier; of several matches the first in bar order is returned.
const MenuItem* find_item(const MenuBar& bar, const std::string& id) {
    for (const Submenu& menu : bar.menus) {
        if (const MenuItem* found = find_item(menu.entries, id)) return found;
    }
    return nullptr;
}

std::set<std::string> keys_of(const LabelTable& table) {
    std::set<std::string> keys;
    for (const auto& [key, text] : table) keys.insert(key);
    return keys;
}

struct LanguageCase {
    std::string language;
    bool english;
};

// GoogleTest calls this to print a parameter. PrintToString quotes and escapes the text, which
// keeps codes such as "", " en" and the one with an embedded NUL apart in a failure message.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.language); }

class LanguageChoice : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageChoice, OnlyTheExactCodeEnSelectsEnglish) {
    const LanguageCase& c = GetParam();
    // Both sides come from menu_labels, so this shows only which table was picked: "de" must give
    // the table of "fr". The hand-written titles in the next check tie that choice to actual text.
    EXPECT_EQ(menu_labels(c.language), menu_labels(c.english ? "en" : "fr"));
    EXPECT_EQ(titles(build_menu_bar(c.language)), c.english ? kEnglishTitles : kFrenchTitles);
}

// The last code is built with an explicit length of 3. Without it the string would end at the NUL
// and equal "en", which contradicts the expected `false`.
INSTANTIATE_TEST_SUITE_P(Codes, LanguageChoice,
                         ::testing::Values(LanguageCase{"en", true}, LanguageCase{"fr", false},
                                           LanguageCase{"EN", false}, LanguageCase{"En", false},
                                           LanguageCase{"en-US", false}, LanguageCase{"en_GB", false},
                                           LanguageCase{"de", false}, LanguageCase{"", false},
                                           LanguageCase{" en", false}, LanguageCase{"en ", false},
                                           LanguageCase{std::string("en\0", 3), false}));

TEST(LabelTables, BothLanguagesLabelTheSame129Keys) {
    const LabelTable french = menu_labels("fr");
    const LabelTable english = menu_labels("en");
    EXPECT_EQ(french.size(), 129u);
    EXPECT_EQ(english.size(), 129u);
    EXPECT_EQ(keys_of(french), keys_of(english));
    // With equal key sets the tables can differ only in their texts, so this fails if both codes
    // yield the same table.
    EXPECT_NE(french, english);
}

TEST(LabelTables, EveryCatalogueKeyHasALabelAndEveryLabelIsUsed) {
    std::set<std::string> catalogue_keys;
    for (const auto& row : menu_catalogue()) {
        if (!row.label_key.empty()) catalogue_keys.insert(std::string(row.label_key));
    }
    // Set equality works both ways: it fails for a catalogue key without a label and for a label
    // that no row uses. A key shared by several rows counts once.
    EXPECT_EQ(catalogue_keys, keys_of(menu_labels("fr")));
    EXPECT_EQ(catalogue_keys, keys_of(menu_labels("en")));
}

TEST(MenuLabel, GivesTheStoredTextOrTheKeyItself) {
    const LabelTable french = menu_labels("fr");
    EXPECT_EQ(menu_label(french, "zoom_in"), "Zoom avant");
    EXPECT_EQ(menu_label(french, "menu_edit"), "Édition");
    EXPECT_EQ(menu_label(french, "no_such_key"), "no_such_key");
    EXPECT_EQ(menu_label(french, "Zoom_In"), "Zoom_In");
    EXPECT_EQ(menu_label(french, ""), "");
    EXPECT_EQ(menu_label(LabelTable{}, "save"), "save");
}

TEST(MenuLabel, AKeyMissingFromTheTableShowsAsTheKeyAndKeepsItsIdentifier) {
    for (const char* language : {"fr", "en"}) {
        LabelTable trimmed = menu_labels(language);
        // The erased keys cover three cases: an item whose identifier equals its key, a submenu
        // title, and an item whose identifier (clear_recent) differs from its key (clear_history).
        trimmed.erase("zoom_in");
        trimmed.erase("recent_files");
        trimmed.erase("clear_history");
        const MenuBar bar = build_menu_bar_with(trimmed);
        const MenuItem* zoom_in = find_item(bar, "zoom_in");
        ASSERT_NE(zoom_in, nullptr);
        EXPECT_EQ(zoom_in->label, "zoom_in");
        // std::get throws if the third entry of the first menu is not a submenu, so reordering
        // that menu breaks the test here.
        const auto& recent = std::get<Submenu>(bar.menus[0].entries[2].value);
        EXPECT_EQ(recent.title, "recent_files");
        // Keyed by its label key, not by its identifier.
        EXPECT_EQ(find_item(bar, "clear_recent")->label, "clear_history");
        EXPECT_NE(find_item(bar, "zoom_out")->label, "zoom_out");
    }
}

TEST(MenuBarModel, EnglishSaveAsItemsShareTheirLabelButNotTheirIdentifiers) {
    const MenuBar bar = build_menu_bar("en");
    ASSERT_NE(find_item(bar, "save_as"), nullptr);
    ASSERT_NE(find_item(bar, "save_workflow_as"), nullptr);
    EXPECT_EQ(find_item(bar, "save_as")->label, "Save as...");
    EXPECT_EQ(find_item(bar, "save_workflow_as")->label, "Save as...");
    // The temporary bar lives until the end of the full expression, so the pointer is still valid
    // when read. Storing the pointer in a variable first would leave it dangling.
    EXPECT_EQ(find_item(build_menu_bar("fr"), "save_workflow_as")->label, "Sauvegarder sous...");
}

TEST(MenuBarModel, LabelsThatAreTheSameInBothLanguages) {
    for (const char* language : {"fr", "en"}) {
        const MenuBar bar = build_menu_bar(language);
        EXPECT_EQ(find_item(bar, "maximize")->label, "Zoom");
        EXPECT_EQ(find_item(bar, "merivel")->label, "Orvanta Merivel");
        EXPECT_EQ(bar.menus[1].title, "Merivel");
        EXPECT_EQ(find_item(bar, "logs_audit")->label, "Logs & Audit");
    }
}

TEST(MenuBarModel, EditMenuCarriesThePredefinedItemsInBothLanguages) {
    for (const char* language : {"fr", "en"}) {
        const MenuBar bar = build_menu_bar(language);
        const Submenu& edit = bar.menus[2];
        // Stops the test before the indexing below, which would run past the end of a shorter
        // menu.
        ASSERT_EQ(edit.entries.size(), 9u);
        EXPECT_EQ(std::get<PredefinedItem>(edit.entries[3].value), PredefinedItem::Cut);
        EXPECT_EQ(std::get<PredefinedItem>(edit.entries[4].value), PredefinedItem::Copy);
        EXPECT_EQ(std::get<PredefinedItem>(edit.entries[5].value), PredefinedItem::Paste);
        EXPECT_EQ(std::get<PredefinedItem>(edit.entries[6].value), PredefinedItem::SelectAll);
    }
}

TEST(Catalogue, IdentifiersAreUniqueLowerCaseWordsJoinedByUnderscores) {
    std::set<std::string> seen;
    for (const auto& row : menu_catalogue()) {
        if (row.kind != CatalogueKind::Item) continue;
        const std::string id(row.id);
        EXPECT_TRUE(seen.insert(id).second) << "duplicate identifier " << id;
        // front() and back() are undefined on an empty string, hence an assertion that leaves the
        // test.
        ASSERT_FALSE(id.empty());
        EXPECT_NE(id.front(), '_') << id;
        EXPECT_NE(id.back(), '_') << id;
        for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << id;
    }
}

TEST(Catalogue, NestedSubmenusAreClosedAndOneLevelDeep) {
    int depth = 0;
    for (const auto& row : menu_catalogue()) {
        if (row.kind == CatalogueKind::Menu) {
            EXPECT_EQ(depth, 0);
        } else if (row.kind == CatalogueKind::Submenu) {
            // A submenu opened inside another takes the depth from 1 to 2 and fails here; an
            // EndSubmenu with nothing open takes it from 0 to -1 and fails below. The check after
            // the loop catches a last submenu left open.
            EXPECT_EQ(++depth, 1);
        } else if (row.kind == CatalogueKind::EndSubmenu) {
            EXPECT_EQ(--depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(menu_catalogue().front().kind, CatalogueKind::Menu);
}

}  // namespace
