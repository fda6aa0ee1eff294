// SPDX-License-Identifier: MIT
#include "menu/catalogue.hpp"

#include <optional>
#include <string>
#include <utility>

namespace orvanta::menu {

namespace {

using shell::PredefinedItem;

// These builders let the flat table below read like the menu tree it describes. A Menu row opens a
// top-level menu that runs until the next Menu row, so it needs no closing row.
constexpr CatalogueRow menu(std::string_view title_key) { return {CatalogueKind::Menu, {}, title_key}; }
// Unlike a menu, a submenu must be closed by an end_submenu() row. The indentation in the table is
// for the reader only; these rows alone decide the nesting.
constexpr CatalogueRow submenu(std::string_view title_key) { return {CatalogueKind::Submenu, {}, title_key}; }
constexpr CatalogueRow end_submenu() { return {CatalogueKind::EndSubmenu, {}, {}}; }
constexpr CatalogueRow separator() { return {CatalogueKind::Separator, {}, {}}; }
// Carries neither identifier nor label key: the entry handed to the shell holds just the
// predefined item, and the label table is not consulted for it.
constexpr CatalogueRow predefined(PredefinedItem item) { return {CatalogueKind::Predefined, {}, {}, item}; }
// Most items are labelled under their own identifier.
constexpr CatalogueRow item(std::string_view id) { return {CatalogueKind::Item, id, id}; }
// For items whose text is filed under another key: "clear_recent" is the identifier that goes into
// the menu item, while its label is looked up as "clear_history". Changing one does not change the
// other.
constexpr CatalogueRow item(std::string_view id, std::string_view label_key) {
    return {CatalogueKind::Item, id, label_key};
}

// clang-format off
constexpr CatalogueRow kCatalogue[] = {
    menu("menu_file"),
        item("new_project"),
        item("open"),
        submenu("recent_files"),
            item("recent_1"),
            item("recent_2"),
            item("recent_3"),
            separator(),
            item("clear_recent", "clear_history"),
        end_submenu(),
        separator(),
        item("close_project"),
        separator(),
        item("save"),
        item("save_as"),
        separator(),
        submenu("import_data"),
            item("import_csv", "from_csv"),
            item("import_excel", "from_excel"),
            item("import_instrument", "from_instrument"),
            item("import_database", "from_database"),
        end_submenu(),
        item("export", "export_results"),
        item("export_project"),
        separator(),
        item("quit"),

    menu("menu_merivel"),
        item("merivel", "orvanta_merivel"),
        separator(),
        item("new_workflow"),
        submenu("workflow_templates"),
            item("template_standard"),
            item("template_geographic"),
            item("template_purification"),
            separator(),
            item("template_custom"),
        end_submenu(),
        separator(),
        item("save_workflow"),
        item("save_workflow_as"),
        item("load_workflow"),
        separator(),
        item("run_workflow"),
        item("validate_workflow"),
        separator(),
        item("export_workflow_image"),
        item("share_workflow"),
        item("workflow_history"),
        separator(),
        item("exit_merivel"),

    menu("menu_edit"),
        item("undo"),
        item("redo"),
        separator(),
        predefined(PredefinedItem::Cut),
        predefined(PredefinedItem::Copy),
        predefined(PredefinedItem::Paste),
        predefined(PredefinedItem::SelectAll),
        separator(),
        item("preferences"),

    menu("menu_view"),
        item("zoom_in"),
        item("zoom_out"),
        item("zoom_reset"),
        separator(),
        item("fullscreen"),
        separator(),
        item("toggle_theme"),
        item("toggle_sidebar"),
        item("toggle_results"),
        item("toggle_grid"),
        separator(),
        item("reset_view"),

    menu("menu_analysis"),
        item("quick_analysis"),
        item("recent_analyses"),
        separator(),
        item("compare_samples"),
        item("batch_analysis"),
        separator(),
        item("search_samples"),
        item("advanced_filters"),
        separator(),
        item("visualization_3d"),

    menu("menu_tools"),
        item("isotope_calculator"),
        item("unit_converter"),
        separator(),
        item("report_generator"),
        item("export_graphics"),
        separator(),
        item("data_validation"),
        item("python_console"),
        item("ml_settings"),

    menu("menu_plugins"),
        item("plugins_manager"),
        item("browse_plugins"),
        separator(),
        item("my_plugins"),
        item("install_plugin"),
        separator(),
        item("plugin_settings"),
        item("check_plugin_updates"),
        separator(),
        item("create_plugin"),
        item("plugin_documentation"),

    menu("menu_data"),
        item("add_sample_manual"),
        item("manage_samples"),
        item("import_batch_samples"),
        item("download_csv_template"),
        item("export_selection"),
        separator(),
        item("normalize_data"),
        item("clean_database"),
        item("backup_database"),
        item("restore_database"),
        separator(),
        item("sync_cloud"),

    menu("menu_standards"),
        item("standards"),
        item("add_standard"),
        separator(),
        item("normalization"),
        item("auto_normalize"),

    menu("menu_elements"),
        item("elements"),

    menu("menu_crm"),
        item("crm"),
        separator(),
        item("add_crm"),
        item("import_georem_crm"),
        item("stats_crm"),
        item("compare_crm"),
        separator(),
        item("import_export_crm"),

    menu("menu_user"),
        item("my_profile"),
        item("security"),
        item("preferences_user"),
        separator(),
        item("user_management"),
        item("logs_audit"),
        item("system_config"),
        separator(),
        item("lock_session"),
        item("logout"),

    menu("menu_window"),
        item("minimize"),
        item("maximize"),
        item("new_window"),
        separator(),
        item("nav_back"),
        item("nav_forward"),
        separator(),
        item("navigation_history"),
        item("open_windows"),

    menu("menu_help"),
        item("documentation"),
        item("tutorials"),
        item("keyboard_shortcuts"),
        separator(),
        item("check_updates"),
        item("changelog"),
        separator(),
        item("report_bug"),
        item("contact_support"),
        separator(),
        item("training_videos"),
        item("community_forum"),
        separator(),
        item("about"),
        item("license"),
};
// clang-format on

// An item, separator or predefined item as the shell's menu entry.
shell::MenuEntry leaf_entry(const CatalogueRow& row, const LabelTable& labels) {
    // The row holds views, whereas the shell's item gets a string of its own for the identifier.
    if (row.kind == CatalogueKind::Item) {
        return {shell::MenuItem{std::string(row.id), menu_label(labels, std::string(row.label_key))}};
    }
    if (row.kind == CatalogueKind::Predefined) return {row.predefined};
    // Whatever is neither an item nor predefined becomes a separator, so a Menu, Submenu or
    // EndSubmenu row must not be passed in. The switch in build_menu_bar_with sends only the three
    // leaf kinds here.
    return {shell::MenuSeparator{}};
}

}  // namespace

// A view of the constant table, valid for the whole run and without a copy. It shows the same
// rows, in the same order, that build_menu_bar_with walks.
std::span<const CatalogueRow> menu_catalogue() { return kCatalogue; }

// Builds the bar in one pass over the table, so table order is menu order. For the File menu,
// "new_project" and "open" go straight into the menu, "recent_1" to "clear_recent" collect in
// `nested`, and the EndSubmenu row then adds that submenu as the menu's third entry.
shell::MenuBar build_menu_bar_with(const LabelTable& labels) {
    const auto label = [&labels](std::string_view key) { return menu_label(labels, std::string(key)); };
    shell::MenuBar bar;
    // Nested submenus are one level deep, so the open top-level menu and the open nested one
    // are all the state the walk needs.
    std::optional<shell::Submenu> nested;
    // Where the next entry goes: the open submenu if there is one, else the last menu. It is
    // worked out anew on each call because the target changes during the walk and because growing
    // bar.menus can move its elements, which would leave a kept reference dangling. With no
    // submenu open, back() needs a menu to exist, so the table must begin with a Menu row.
    const auto entries = [&]() -> std::vector<shell::MenuEntry>& {
        return nested ? nested->entries : bar.menus.back().entries;
    };
    for (const CatalogueRow& row : kCatalogue) {
        switch (row.kind) {
            case CatalogueKind::Menu:
                // The new menu becomes back() and so receives the rows that follow. This does not
                // close an open submenu: without its EndSubmenu row, that submenu would go on
                // swallowing the entries of the next menu.
                bar.menus.push_back({label(row.label_key), {}});
                break;
            case CatalogueKind::Submenu:
                // The submenu is held apart from the bar until its end row arrives. A second
                // Submenu row before that would overwrite the first one and lose its entries.
                nested = shell::Submenu{label(row.label_key), {}};
                break;
            case CatalogueKind::EndSubmenu: {
                // An EndSubmenu row is valid only while a submenu is open, since `nested` is read
                // here without a check.
                shell::Submenu finished = std::move(*nested);
                // The reset has to come between the move and the push. It makes entries() point at
                // the parent menu again; otherwise the finished submenu would be added to the
                // emptied `nested` and never reach the bar.
                nested.reset();
                // The parent gains nothing while a submenu is open, so adding it at its end row
                // puts it in the same place as adding it at its opening row would.
                entries().push_back({std::move(finished)});
                break;
            }
            case CatalogueKind::Item:
            case CatalogueKind::Separator:
            case CatalogueKind::Predefined:
                // A leaf goes to whichever level is open, so the same row works in a menu and in a
                // submenu.
                entries().push_back(leaf_entry(row, labels));
                break;
        }
    }
    return bar;
}

// The language affects only the label lookup. Identifiers, order and nesting come from the table,
// so code that matches on an item's identifier works the same in every language.
shell::MenuBar build_menu_bar(const std::string& language) {
    return build_menu_bar_with(menu_labels(language));
}

}  // namespace orvanta::menu
