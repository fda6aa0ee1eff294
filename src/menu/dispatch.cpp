// SPDX-License-Identifier: MIT
#include "menu/dispatch.hpp"

#include <initializer_list>
#include <utility>

#include "platform/log.hpp"
#include "menu/menu.hpp"
#include "platform/platform.hpp"

namespace orvanta::menu {

namespace {

// Page-side object names, read as properties of window. They are pasted unchanged into script
// text, so the spelling and case must match the page exactly: a wrong name still compiles, and the
// generated guard then turns the menu item into a silent no-op.
constexpr std::string_view kMenuHandlers = "menuHandlers";
constexpr std::string_view kStandardsMenuHandlers = "standardsMenuHandlers";
constexpr std::string_view kDataMenuHandlers = "dataMenuHandlers";
constexpr std::string_view kUserMenuHandlers = "userMenuHandlers";

// Builds an ObjectCall action, the usual form in the table. Action stores views, not copies, so
// the function name must outlive the table; the string literals used in the rows do.
constexpr Action menu_call(std::string_view function) {
    return {ActionKind::ObjectCall, kMenuHandlers, function};
}
// Same guarded form as menu_call, aimed at the object that serves the isotopic standards rows.
constexpr Action standards_call(std::string_view function) {
    return {ActionKind::ObjectCall, kStandardsMenuHandlers, function};
}
// Its one user is download_csv_template; the other sample and database rows go through menu_call.
constexpr Action data_call(std::string_view function) {
    return {ActionKind::ObjectCall, kDataMenuHandlers, function};
}
// The user menu's object always exists on the page, but not every function does.
constexpr Action user_call(std::string_view function) {
    // FunctionCall makes the script test the function itself, so an entry whose function is absent
    // does nothing instead of raising a script error.
    return {ActionKind::FunctionCall, kUserMenuHandlers, function};
}
// The object view stays empty because command_for reads just the text for this kind. No guard is
// added, so a row that needs one must carry it in its own script, as new_project does.
constexpr Action script(std::string_view text) { return {ActionKind::Script, {}, text}; }
// Takes no argument because the rows sharing it differ only by identifier, which command_for takes
// from the row.
constexpr Action recent_file() { return {ActionKind::RecentFile, kMenuHandlers, "recent"}; }
// For the kinds carried out by the window or the process rather than the page. Both views stay
// empty, and command_for does not read them for Minimize, Maximize or Quit.
constexpr Action native(ActionKind kind) { return {kind, {}, {}}; }

// Ends in a separator and a space because the identifier is appended directly: recent_2 logs
// "Menu: Fichier récent - recent_2".
constexpr std::string_view kRecentLogPrefix = "Menu: Fichier récent - ";

// clang-format off
constexpr DispatchRow kDispatch[] = {
    {"new_project", "Menu: Nouveau projet", script(
        "if (window.projectMenu) window.projectMenu.showNewProjectModal(); "
        "else if (window.menuHandlers) window.menuHandlers.newProject();")},
    {"open", "Menu: Ouvrir", menu_call("open")},
    {"recent_1", kRecentLogPrefix, recent_file()},
    {"recent_2", kRecentLogPrefix, recent_file()},
    {"recent_3", kRecentLogPrefix, recent_file()},
    {"clear_recent", "Menu: Effacer historique récents", menu_call("clearRecent")},
    {"close_project", "Menu: Fermer projet", script(
        "if (window.projectMenu && window.projectMenu.hasProject) "
        "window.projectMenu.closeProject().then(() => window.projectMenu.init()); "
        "else if (window.menuHandlers) window.menuHandlers.closeProject();")},
    {"save", "Menu: Sauvegarder", menu_call("save")},
    {"save_as", "Menu: Sauvegarder sous", menu_call("saveAs")},
    {"import_csv", "Menu: Import CSV", menu_call("importCSV")},
    {"import_excel", "Menu: Import Excel", menu_call("importExcel")},
    {"import_instrument", "Menu: Import instrument", menu_call("importInstrument")},
    {"import_database", "Menu: Import base de données", menu_call("importDatabase")},
    {"export", "Menu: Exporter résultats", menu_call("export")},
    {"export_project", "Menu: Exporter projet (.orv)", script(
        "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.exportProject(); "
        "else showNotification('Aucun projet actif', 'warning');")},
    {"quit", "Menu: Quitter", native(ActionKind::Quit)},
    {"merivel", "Menu: Orvanta Merivel", script("window.location.href = '/advanced_analysis'")},
    {"new_workflow", "Menu: Nouveau workflow", menu_call("newWorkflow")},
    {"template_standard", "Menu: Template - Analyse standard", menu_call("templateStandard")},
    {"template_geographic", "Menu: Template - Traçabilité géographique", menu_call("templateGeographic")},
    {"template_purification", "Menu: Template - Purification", menu_call("templatePurification")},
    {"template_custom", "Menu: Template - Personnalisé", menu_call("templateCustom")},
    {"save_workflow", "Menu: Sauvegarder workflow", menu_call("saveWorkflow")},
    {"save_workflow_as", "Menu: Sauvegarder workflow sous", menu_call("saveWorkflowAs")},
    {"load_workflow", "Menu: Charger workflow", menu_call("loadWorkflow")},
    {"run_workflow", "Menu: Exécuter workflow", menu_call("runWorkflow")},
    {"validate_workflow", "Menu: Valider workflow", menu_call("validateWorkflow")},
    {"export_workflow_image", "Menu: Exporter workflow en image", menu_call("exportWorkflowImage")},
    {"share_workflow", "Menu: Partager workflow", menu_call("shareWorkflow")},
    {"workflow_history", "Menu: Historique workflow", menu_call("workflowHistory")},
    {"exit_merivel", "Menu: Quitter Merivel", script("window.location.href = '/'")},
    {"undo", "Menu: Annuler", menu_call("undo")},
    {"redo", "Menu: Rétablir", menu_call("redo")},
    {"preferences", "Menu: Préférences", script(
        "if (typeof window.showPreferencesModal === 'function') { window.showPreferencesModal(); } "
        "else { console.error('showPreferencesModal not found'); }")},
    {"zoom_in", "Menu: Zoom avant", menu_call("zoomIn")},
    {"zoom_out", "Menu: Zoom arrière", menu_call("zoomOut")},
    {"zoom_reset", "Menu: Zoom par défaut", menu_call("zoomReset")},
    {"fullscreen", "Menu: Plein écran", menu_call("fullscreen")},
    {"toggle_theme", "Menu: Toggle theme", menu_call("toggleTheme")},
    {"toggle_sidebar", "Menu: Toggle sidebar", menu_call("toggleSidebar")},
    {"toggle_results", "Menu: Toggle résultats", menu_call("toggleResults")},
    {"toggle_grid", "Menu: Toggle grille", menu_call("toggleGrid")},
    {"reset_view", "Menu: Réinitialiser vue", menu_call("resetView")},
    {"quick_analysis", "Menu: Analyse rapide", menu_call("quickAnalysis")},
    {"recent_analyses", "Menu: Analyses récentes", menu_call("recentAnalyses")},
    {"compare_samples", "Menu: Comparer échantillons", menu_call("compareSamples")},
    {"batch_analysis", "Menu: Analyse par lot", menu_call("batchAnalysis")},
    {"search_samples", "Menu: Recherche échantillons", menu_call("searchSamples")},
    {"advanced_filters", "Menu: Filtres avancés", menu_call("advancedFilters")},
    {"visualization_3d", "Menu: Visualisation 3D", menu_call("visualization3d")},
    {"isotope_calculator", "Menu: Calculatrice isotopique", menu_call("isotopeCalculator")},
    {"unit_converter", "Menu: Convertisseur unités", menu_call("unitConverter")},
    {"report_generator", "Menu: Générateur rapport", menu_call("reportGenerator")},
    {"export_graphics", "Menu: Export graphiques", menu_call("exportGraphics")},
    {"data_validation", "Menu: Validation données", menu_call("dataValidation")},
    {"python_console", "Menu: Console Python", menu_call("pythonConsole")},
    {"ml_settings", "Menu: Paramètres ML", menu_call("mlSettings")},
    {"plugins_manager", "Menu: Gestionnaire de plugins", menu_call("pluginsManager")},
    {"browse_plugins", "Menu: Parcourir bibliothèque plugins", menu_call("browsePlugins")},
    {"my_plugins", "Menu: Mes plugins installés", menu_call("myPlugins")},
    {"install_plugin", "Menu: Installer un plugin", menu_call("installPlugin")},
    {"plugin_settings", "Menu: Paramètres des plugins", menu_call("pluginSettings")},
    {"check_plugin_updates", "Menu: Vérifier mises à jour plugins", menu_call("checkPluginUpdates")},
    {"create_plugin", "Menu: Créer un plugin", menu_call("createPlugin")},
    {"plugin_documentation", "Menu: Documentation développeurs plugins", menu_call("pluginDocumentation")},
    {"add_sample_manual", "Menu: Ajouter échantillon", menu_call("addSampleManual")},
    {"manage_samples", "Menu: Gérer échantillons", menu_call("manageSamples")},
    {"import_batch_samples", "Menu: Import batch échantillons", menu_call("importBatchSamples")},
    {"download_csv_template", "Menu: Télécharger modèle CSV", data_call("downloadCSVTemplate")},
    {"export_selection", "Menu: Export sélection", menu_call("exportSelection")},
    {"normalize_data", "Menu: Normaliser données", menu_call("normalizeData")},
    {"clean_database", "Menu: Nettoyer BDD", menu_call("cleanDatabase")},
    {"backup_database", "Menu: Backup BDD", menu_call("backupDatabase")},
    {"restore_database", "Menu: Restore BDD", menu_call("restoreDatabase")},
    {"sync_cloud", "Menu: Sync cloud", menu_call("syncCloud")},
    {"standards", "Menu: Standards isotopiques", standards_call("openStandardsManager")},
    {"add_standard", "Menu: Ajouter standard", standards_call("addStandard")},
    {"normalization", "Menu: Normalisation", standards_call("showNormalizationModal")},
    {"auto_normalize", "Menu: Automatiser normalisation", standards_call("showAutoNormalizeModal")},
    {"elements", "Menu: Gérer les éléments", menu_call("elements")},
    {"crm", "Menu: Liste CRM", menu_call("crm")},
    {"add_crm", "Menu: Ajouter CRM", menu_call("addCrm")},
    {"import_georem_crm", "Menu: Import Georem", menu_call("importGeoremCrm")},
    {"stats_crm", "Menu: Statistiques CRM", menu_call("statsCrm")},
    {"compare_crm", "Menu: Comparaison CRM", menu_call("compareCrm")},
    {"import_export_crm", "Menu: Import/Export CRM", menu_call("importExportCrm")},
    {"my_profile", "Menu: Mon Profil", user_call("showProfile")},
    {"security", "Menu: Sécurité", user_call("showSecurity")},
    {"preferences_user", "Menu: Préférences utilisateur", user_call("showPreferences")},
    {"user_management", "Menu: Gestion utilisateurs", user_call("showUserManagement")},
    {"logs_audit", "Menu: Logs & Audit", user_call("showLogsAudit")},
    {"system_config", "Menu: Configuration système", user_call("showSystemConfig")},
    {"lock_session", "Menu: Verrouiller session", user_call("lockSession")},
    {"logout", "Menu: Déconnexion", user_call("logout")},
    {"minimize", "Menu: Minimiser", native(ActionKind::Minimize)},
    {"maximize", "Menu: Maximiser", native(ActionKind::Maximize)},
    {"new_window", "Menu: Nouvelle fenêtre", menu_call("newWindow")},
    {"nav_back", "Menu: Navigation arrière", script("window.history.back()")},
    {"nav_forward", "Menu: Navigation avant", script("window.history.forward()")},
    {"navigation_history", "Menu: Historique navigation", menu_call("navigationHistory")},
    {"open_windows", "Menu: Fenêtres ouvertes", menu_call("openWindows")},
    {"documentation", "Menu: Documentation", menu_call("documentation")},
    {"tutorials", "Menu: Tutoriels", menu_call("tutorials")},
    {"keyboard_shortcuts", "Menu: Raccourcis clavier", menu_call("keyboardShortcuts")},
    {"check_updates", "Menu: Vérifier mises à jour", menu_call("checkUpdates")},
    {"changelog", "Menu: Changelog", menu_call("changelog")},
    {"report_bug", "Menu: Signaler bug", menu_call("reportBug")},
    {"contact_support", "Menu: Contacter support", menu_call("contactSupport")},
    {"training_videos", "Menu: Vidéos formation", menu_call("trainingVideos")},
    {"community_forum", "Menu: Forum communauté", menu_call("communityForum")},
    {"about", "Menu: À propos", menu_call("about")},
    {"license", "Menu: Licence d'utilisation", menu_call("usageLicense")},
};
// clang-format on

std::string concat(std::initializer_list<std::string_view> parts) {
    // Joins the parts in order with nothing between them, so callers supply each dot, bracket and
    // quote. The views are read only during the call, and the result owns its text.
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// Turns a table row into a self-contained command: the log line and script are copied into
// strings, so the result does not depend on the row. The braces fill MenuCommand in declaration
// order, log line, kind, script, and must follow any change to that order.
MenuCommand command_for(const DispatchRow& row) {
    using Kind = MenuCommand::Kind;
    const Action& action = row.action;
    // There is no default case, and control that leaves the switch reaches the Quit return at the
    // end. A new ActionKind therefore needs its own case here, or picking its item would end the
    // program.
    switch (action.kind) {
        case ActionKind::ObjectCall:
            // For save_as this gives "if (window.menuHandlers) window.menuHandlers.saveAs()". The
            // test covers the object alone, so the named function has to exist on it.
            return {
                std::string(row.log_line), Kind::Eval,
                concat({"if (window.", action.object, ") window.", action.object, ".", action.text, "()"})};
        case ActionKind::FunctionCall:
            // For logout this gives "if (window.userMenuHandlers?.logout)
            // window.userMenuHandlers.logout();". The optional chaining yields undefined when the
            // object is missing too, so one test covers both cases.
            return {std::string(row.log_line), Kind::Eval,
                    concat({"if (window.", action.object, "?.", action.text, ") window.", action.object, ".",
                            action.text, "();"})};
        // For recent_2 the script is "if (window.menuHandlers)
        // window.menuHandlers.recent("recent_2")". The identifier goes between the quotes without
        // escaping, so identifiers of such rows must not contain quotes or backslashes.
        case ActionKind::RecentFile:
            // The identifier, not the label, tells the page which entry was picked.
            return {concat({row.log_line, row.id}), Kind::Eval,
                    concat({"if (window.", action.object, ") window.", action.object, ".", action.text, "(\"",
                            row.id, "\")"})};
        // The text is copied as it stands; any guard or fallback is already part of it.
        case ActionKind::Script:
            return {std::string(row.log_line), Kind::Eval, std::string(action.text)};
        // The script stays empty for the window commands, since handle_menu_event reads it for
        // Eval alone.
        case ActionKind::Minimize:
            return {std::string(row.log_line), Kind::Minimize, {}};
        case ActionKind::Maximize:
            return {std::string(row.log_line), Kind::Maximize, {}};
        // Leaves the switch for the shared return below, which also gives the function a result on
        // every path.
        case ActionKind::Quit:
            break;
    }
    return {std::string(row.log_line), Kind::Quit, {}};
}

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run
// and callers may keep it.
std::span<const DispatchRow> dispatch_table() { return kDispatch; }

// Scans the table from the top and builds a command only for the matching row. If an identifier
// were listed twice, the first row would win and the second would never be reached.
std::optional<MenuCommand> resolve_menu_command(std::string_view id) {
    for (const DispatchRow& row : kDispatch) {
        // Compares length and bytes, so case matters and a prefix is not enough: "recent" does not
        // match recent_1.
        if (row.id == id) return command_for(row);
    }
    return std::nullopt;
}

// Resolves the picked item, logs it, then acts on the event's window or ends the process. The
// window is used only for commands found in the table.
void handle_menu_event(shell::MenuEvent event) {
    auto command = resolve_menu_command(event.id);
    // An identifier without a row is ignored and leaves no log line. Label keys are not accepted
    // in place of identifiers: "clear_history" has a label, but the row is called clear_recent.
    if (!command) return;
    // Must stay ahead of the switch, because the Quit branch does not come back. The line records
    // that the item was picked, not that the page acted on it: a script whose guard fails has been
    // logged all the same.
    log::out(command->log_line);
    switch (command->kind) {
        case MenuCommand::Kind::Eval:
            // The command is local and its script is not read again, so the text is moved out
            // rather than copied.
            event.window.eval(std::move(command->script));
            break;
        case MenuCommand::Kind::Minimize:
            event.window.minimize();
            break;
        case MenuCommand::Kind::Maximize:
            event.window.maximize();
            break;
        case MenuCommand::Kind::Quit:
            // Ends at once, on purpose: no close request and no server stop sequence, so the
            // analysis server keeps running. The log line is already out: log writes unbuffered.
            platform::exit_now(0);
    }
}

}  // namespace orvanta::menu
