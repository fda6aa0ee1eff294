// SPDX-License-Identifier: MIT
// The menu bar as GTK renders it: the whole widget tree in both languages against hand-written
// golden files, activation of items and predefined items, their keyboard shortcuts, and literal
// labels. Needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "menu/menu.hpp"
#include "menu_dump.hpp"
#include "shell/gtk/menu_bar.hpp"

namespace {

using orvanta::menu::build_menu_bar;
using orvanta::shell::MenuBar;
using orvanta::shell::PredefinedItem;
using orvanta::shell::gtk::create_menu_bar;
using orvanta::shell::gtk::MenuCallbacks;
using orvanta::testing::children_of;
using orvanta::testing::dump_menu_bar;

// A file that cannot be opened yields an empty string rather than an error, so the caller has to
// check for that. Binary mode keeps the bytes as they are for an exact comparison.
std::string read_golden(const std::string& name) {
    std::ifstream in(std::string(MENU_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a rendered menu bar (sunk, so it can be inspected without a window) and its accel group.
struct RenderedBar {
    RenderedBar(const MenuBar& bar, MenuCallbacks callbacks) : accel_group(gtk_accel_group_new()) {
        widget = create_menu_bar(bar, accel_group, std::move(callbacks));
        // Turns the floating reference of a new widget into one that this struct owns, as no
        // container takes the bar here.
        g_object_ref_sink(widget);
    }
    ~RenderedBar() {
        // Destroying comes first, while the reference taken in the constructor still keeps the
        // object valid; the unref after it then gives that reference up.
        gtk_widget_destroy(widget);
        g_object_unref(widget);
        g_object_unref(accel_group);
    }
    // A copy would hold the same raw pointers and release them a second time.
    RenderedBar(const RenderedBar&) = delete;
    RenderedBar& operator=(const RenderedBar&) = delete;

    GtkAccelGroup* accel_group;
    GtkWidget* widget;
};

// The item reached by following `labels` from the menu bar.
GtkWidget* find_path(GtkWidget* bar, const std::vector<std::string>& labels) {
    GtkWidget* shell = bar;
    GtkWidget* found = nullptr;
    for (const std::string& label : labels) {
        // Cleared for each label, so that a label without a match ends in null instead of
        // returning the item found one level up.
        found = nullptr;
        // The previous item had no submenu, yet there are labels left to follow.
        if (shell == nullptr) return nullptr;
        for (GtkWidget* child : children_of(shell)) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(child)) continue;
            // The loop does not stop at a match, so among siblings with the same label the last
            // one wins.
            if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(child))) found = child;
        }
        if (found == nullptr) return nullptr;
        shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    }
    return found;
}

struct Picks {
    std::vector<std::string> items;
    std::vector<PredefinedItem> predefined;
};

// Each callback holds its own shared_ptr to the picks, so they stay valid as long as either
// callback exists. Items and predefined items go to separate lists: the order within each is kept,
// the order between the two is not.
MenuCallbacks recording(const std::shared_ptr<Picks>& picks) {
    return MenuCallbacks{[picks](const std::string& id) { picks->items.push_back(id); },
                         [picks](PredefinedItem item) { picks->predefined.push_back(item); }};
}

struct GoldenCase {
    std::string language;
    std::string golden;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.language); }

class RenderedMenu : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RenderedMenu, WholeTreeMatchesTheGoldenFile) {
    // The callbacks can be left empty because this test activates nothing.
    RenderedBar rendered(build_menu_bar(GetParam().language), {});
    const std::string dump = dump_menu_bar(rendered.widget);
    const std::string golden = read_golden(GetParam().golden);
    // Without this check an absent golden file would show up only as a difference over the whole
    // tree.
    ASSERT_FALSE(golden.empty()) << "golden file missing: " << GetParam().golden;
    EXPECT_EQ(dump, golden);
}

// The language becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores. A code such as "en-US" would need converting first.
INSTANTIATE_TEST_SUITE_P(Languages, RenderedMenu,
                         ::testing::Values(GoldenCase{"fr", "menu_fr.txt"}, GoldenCase{"en", "menu_en.txt"}),
                         [](const auto& info) { return info.param.language; });

TEST(RenderedMenuItems, ActivatingAnItemReportsItsIdentifierNotItsLabel) {
    auto picks = std::make_shared<Picks>();
    RenderedBar rendered(build_menu_bar("fr"), recording(picks));
    GtkWidget* recent_2 = find_path(rendered.widget, {"Fichier", "Fichiers récents", "Projet exemple 2"});
    // The path names the menu too, since a label alone may not be unique: in English, save_as and
    // save_workflow_as are both "Save as...".
    GtkWidget* save_as = find_path(rendered.widget, {"Merivel", "Sauvegarder sous..."});
    GtkWidget* zoom = find_path(rendered.widget, {"Fenêtre", "Zoom"});
    ASSERT_NE(recent_2, nullptr);
    ASSERT_NE(save_as, nullptr);
    ASSERT_NE(zoom, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(recent_2));
    gtk_menu_item_activate(GTK_MENU_ITEM(save_as));
    gtk_menu_item_activate(GTK_MENU_ITEM(zoom));
    EXPECT_EQ(picks->items, (std::vector<std::string>{"recent_2", "save_workflow_as", "maximize"}));
    EXPECT_TRUE(picks->predefined.empty());
}

TEST(RenderedMenuItems, ActivatingAPredefinedItemReportsItsKind) {
    auto picks = std::make_shared<Picks>();
    RenderedBar rendered(build_menu_bar("fr"), recording(picks));
    // The labels are English although the bar is French: predefined items do not follow the menu
    // language. The order differs from that of the menu (Cut, Copy, Paste, Select all), so items
    // reported by position would be noticed.
    for (const char* label : {"Select all", "Cut", "Paste", "Copy"}) {
        GtkWidget* item = find_path(rendered.widget, {"Édition", label});
        ASSERT_NE(item, nullptr) << label;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
    EXPECT_EQ(picks->predefined, (std::vector<PredefinedItem>{PredefinedItem::SelectAll, PredefinedItem::Cut,
                                                              PredefinedItem::Paste, PredefinedItem::Copy}));
    EXPECT_TRUE(picks->items.empty());
}

TEST(RenderedMenuItems, LabelsAreShownLiterallyWithoutMnemonics) {
    const MenuBar bar{{{"_File & co", {{orvanta::shell::MenuItem{"odd_label", "Save_as && _now"}}}}}};
    auto picks = std::make_shared<Picks>();
    RenderedBar rendered(bar, recording(picks));
    GtkWidget* title = find_path(rendered.widget, {"_File & co"});
    GtkWidget* item = find_path(rendered.widget, {"_File & co", "Save_as && _now"});
    ASSERT_NE(title, nullptr);
    ASSERT_NE(item, nullptr);
    for (GtkWidget* widget : {title, item}) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_FALSE(gtk_label_get_use_underline(GTK_LABEL(label)));
        // GDK_KEY_VoidSymbol is what GTK returns for a label that has no mnemonic.
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), static_cast<guint>(GDK_KEY_VoidSymbol));
    }
    // Checks the text as displayed. If underscores were parsed as mnemonics, "Save_as" would
    // appear as "Saveas".
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item)))), "Save_as && _now");
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    EXPECT_EQ(picks->items, std::vector<std::string>{"odd_label"});
}

TEST(RenderedMenuItems, CallbacksAreReleasedWithTheMenuBar) {
    auto picks = std::make_shared<Picks>();
    const std::weak_ptr<Picks> watch = picks;
    {
        RenderedBar rendered(build_menu_bar("en"), recording(picks));
        // From here on only the callbacks stored with the menu bar keep the picks alive. The weak
        // pointer observes them without adding an owner, so it expires once ~RenderedBar has
        // released the last callback.
        picks.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

// The shortcuts of the predefined items work from the keyboard: a shown window carrying the
// accel group activates them without the menu being opened. Nothing else has a shortcut.
TEST(RenderedMenuShortcuts, CtrlXCVAActivateThePredefinedItemsInBothLanguages) {
    for (const char* language : {"fr", "en"}) {
        SCOPED_TRACE(language);
        auto picks = std::make_shared<Picks>();
        GtkAccelGroup* accel_group = gtk_accel_group_new();
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_add_accel_group(GTK_WINDOW(window), accel_group);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // The box takes ownership of the bar, so destroying the window later disposes of it as
        // well; RenderedBar is not needed here.
        gtk_box_pack_start(GTK_BOX(box),
                           create_menu_bar(build_menu_bar(language), accel_group, recording(picks)), FALSE,
                           FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The window is mapped while events are processed, so the main loop is run by hand. The
        // FALSE makes each pass return at once even with no event pending; a blocking pass could
        // wait beyond the deadline.
        while (!gtk_widget_get_mapped(window) && std::chrono::steady_clock::now() < deadline) {
            gtk_main_iteration_do(FALSE);
        }
        ASSERT_TRUE(gtk_widget_get_mapped(window));

        const struct {
            guint key;
            PredefinedItem item;
        } shortcuts[] = {{GDK_KEY_x, PredefinedItem::Cut},
                         {GDK_KEY_c, PredefinedItem::Copy},
                         {GDK_KEY_v, PredefinedItem::Paste},
                         {GDK_KEY_a, PredefinedItem::SelectAll}};
        std::vector<PredefinedItem> expected;
        for (const auto& shortcut : shortcuts) {
            // Looks the key up in the accel groups attached to the window and returns whether
            // something was activated. `expected` grows in the same order, so the comparison below
            // also checks that each key reached its own item.
            EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), shortcut.key, GDK_CONTROL_MASK));
            expected.push_back(shortcut.item);
        }
        for (guint key : {GDK_KEY_z, GDK_KEY_s, GDK_KEY_q, GDK_KEY_o}) {
            EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), key, GDK_CONTROL_MASK));
        }
        // The same key as Cut but with Alt: the modifier has to match too.
        EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_x, GDK_MOD1_MASK));
        // Compared after the refused keys, so it also shows that none of them reached a callback.
        EXPECT_EQ(picks->predefined, expected);
        EXPECT_TRUE(picks->items.empty());
        gtk_widget_destroy(window);
        g_object_unref(accel_group);
    }
}

}  // namespace

// InitGoogleTest has to run first: it reads the GoogleTest flags, among them list_tests, which the
// condition below consults. When that flag is set, the && stops before gtk_init_check, which
// otherwise returns false on failure instead of ending the process.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A GTK test that cannot open the display must fail, not pass by skipping. Listing the
    // tests needs no display.
    if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open the display; run under scripts/with-display.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
