// SPDX-License-Identifier: MIT
// The menu labels, one table per language, keyed by label key (an item's identifier unless the
// catalogue names another key; a menu's title key).
#include <string_view>
#include <utility>

#include "menu/menu.hpp"

namespace orvanta::menu {

namespace {

using Label = std::pair<std::string_view, std::string_view>;

// Used for every language value other than "en". Lookup goes by key, so the order and the group
// headings serve the reader alone. A key need not equal the command identifier: the dispatch table
// has import_csv where this table has from_csv. Title keys carry a menu_ prefix, which keeps a
// menu apart from an item of the same name, as with menu_standards and standards. Changing a text
// here affects the display only, while renaming a key also means renaming it in the English table
// and wherever it is looked up.
constexpr Label kFrench[] = {
    // Menu titles
    {"menu_file", "Fichier"},
    {"menu_merivel", "Merivel"},
    {"menu_edit", "Édition"},
    {"menu_view", "Affichage"},
    {"menu_analysis", "Analyse"},
    {"menu_tools", "Outils"},
    {"menu_plugins", "Plugins"},
    {"menu_data", "Données"},
    {"menu_standards", "Standards"},
    {"menu_elements", "Éléments"},
    {"menu_crm", "CRM"},
    {"menu_user", "Utilisateur"},
    {"menu_window", "Fenêtre"},
    {"menu_help", "Aide"},
    // File
    {"new_project", "Nouveau projet"},
    {"open", "Ouvrir..."},
    {"recent_files", "Fichiers récents"},
    {"recent_1", "Projet exemple 1"},
    {"recent_2", "Projet exemple 2"},
    {"recent_3", "Projet exemple 3"},
    {"clear_history", "Effacer l'historique"},
    {"close_project", "Fermer le projet"},
    {"save", "Enregistrer"},
    {"save_as", "Enregistrer sous..."},
    {"import_data", "Importer données"},
    {"from_csv", "Depuis CSV"},
    {"from_excel", "Depuis Excel"},
    {"from_instrument", "Depuis instrument"},
    {"from_database", "Depuis base de données"},
    {"export_results", "Exporter résultats..."},
    {"export_project", "Exporter projet (.orv)..."},
    {"quit", "Quitter"},
    // Merivel
    {"orvanta_merivel", "Orvanta Merivel"},
    {"new_workflow", "Nouveau workflow"},
    {"workflow_templates", "Templates de workflow"},
    {"template_standard", "Analyse isotopique standard"},
    {"template_geographic", "Traçabilité géographique"},
    {"template_purification", "Purification avancée"},
    {"template_custom", "Workflow personnalisé..."},
    {"save_workflow", "Sauvegarder le workflow"},
    {"save_workflow_as", "Sauvegarder sous..."},
    {"load_workflow", "Charger un workflow"},
    {"run_workflow", "Exécuter workflow"},
    {"validate_workflow", "Valider workflow"},
    {"export_workflow_image", "Exporter en image"},
    {"share_workflow", "Partager workflow"},
    {"workflow_history", "Historique modifications"},
    {"exit_merivel", "Quitter Merivel"},
    // Edit
    {"undo", "Annuler"},
    {"redo", "Rétablir"},
    {"preferences", "Préférences..."},
    // View
    {"zoom_in", "Zoom avant"},
    {"zoom_out", "Zoom arrière"},
    {"zoom_reset", "Zoom par défaut"},
    {"fullscreen", "Plein écran"},
    {"toggle_theme", "Mode sombre / clair"},
    {"toggle_sidebar", "Afficher/Masquer sidebar"},
    {"toggle_results", "Afficher/Masquer résultats"},
    {"toggle_grid", "Afficher grille"},
    {"reset_view", "Réinitialiser la vue"},
    // Analysis
    {"quick_analysis", "Nouvelle analyse rapide"},
    {"recent_analyses", "Analyses récentes"},
    {"compare_samples", "Comparer échantillons"},
    {"batch_analysis", "Analyse par lot"},
    {"search_samples", "Recherche d'échantillons"},
    {"advanced_filters", "Filtres avancés"},
    {"visualization_3d", "Visualisation 3D"},
    // Tools
    {"isotope_calculator", "Calculatrice isotopique"},
    {"unit_converter", "Convertisseur d'unités"},
    {"report_generator", "Générateur de rapport"},
    {"export_graphics", "Export graphiques"},
    {"data_validation", "Validation des données"},
    {"python_console", "Console Python"},
    {"ml_settings", "Paramètres ML/IA"},
    // Plugins
    {"plugins_manager", "Gestionnaire de plugins"},
    {"browse_plugins", "Parcourir la bibliothèque"},
    {"my_plugins", "Mes plugins installés"},
    {"install_plugin", "Installer un plugin..."},
    {"plugin_settings", "Paramètres des plugins"},
    {"check_plugin_updates", "Vérifier mises à jour"},
    {"create_plugin", "Créer un plugin..."},
    {"plugin_documentation", "Documentation développeurs"},
    // Data
    {"add_sample_manual", "Ajouter échantillon"},
    {"manage_samples", "Gérer échantillons"},
    {"import_batch_samples", "Importer échantillons en lot"},
    {"download_csv_template", "Télécharger modèle CSV"},
    {"export_selection", "Exporter sélection"},
    {"normalize_data", "Normaliser données"},
    {"clean_database", "Nettoyer base de données"},
    {"backup_database", "Sauvegarder base locale"},
    {"restore_database", "Restaurer sauvegarde"},
    {"sync_cloud", "Synchroniser cloud"},
    // Standards
    {"standards", "Standards isotopiques"},
    {"add_standard", "Ajouter standard"},
    {"normalization", "Normalisation..."},
    {"auto_normalize", "Automatiser normalisation..."},
    // Elements
    {"elements", "Gérer les éléments"},
    // CRM
    {"crm", "Liste CRM"},
    {"add_crm", "Ajouter CRM"},
    {"import_georem_crm", "Import Georem"},
    {"stats_crm", "Statistiques CRM"},
    {"compare_crm", "Comparaison CRM"},
    {"import_export_crm", "Import Export CRM"},
    // User
    {"my_profile", "Mon Profil"},
    {"security", "Sécurité"},
    {"preferences_user", "Préférences"},
    {"user_management", "Gestion des Utilisateurs"},
    {"logs_audit", "Logs & Audit"},
    {"system_config", "Configuration Système"},
    {"lock_session", "Verrouiller la session"},
    {"logout", "Déconnexion"},
    // Window
    {"minimize", "Minimiser"},
    {"maximize", "Zoom"},
    {"new_window", "Nouvelle fenêtre"},
    {"nav_back", "Précédent"},
    {"nav_forward", "Suivant"},
    {"navigation_history", "Historique de navigation"},
    {"open_windows", "Fenêtres ouvertes"},
    // Help
    {"documentation", "Documentation"},
    {"tutorials", "Tutoriels interactifs"},
    {"keyboard_shortcuts", "Raccourcis clavier"},
    {"check_updates", "Vérifier les mises à jour"},
    {"changelog", "Changelog / Nouveautés"},
    {"report_bug", "Signaler un bug"},
    {"contact_support", "Contacter le support"},
    {"training_videos", "Vidéos de formation"},
    {"community_forum", "Forum communauté"},
    {"about", "À propos d'Orvanta"},
    {"license", "Licence d'utilisation"},
};

// Holds the same keys as the French table, in the same order, so the two can be compared group by
// group. Nothing enforces this: the arrays have independent lengths and are not checked against
// each other. A key present only in French would not borrow the French text here; menu_label would
// return the key itself, and the user would see something like "save_as" in the menu. Add, rename
// or remove a key in both tables together. Different keys may share a text, as save_as and
// save_workflow_as both do with "Save as...".
constexpr Label kEnglish[] = {
    // Menu titles
    {"menu_file", "File"},
    {"menu_merivel", "Merivel"},
    {"menu_edit", "Edit"},
    {"menu_view", "View"},
    {"menu_analysis", "Analysis"},
    {"menu_tools", "Tools"},
    {"menu_plugins", "Plugins"},
    {"menu_data", "Data"},
    {"menu_standards", "Standards"},
    {"menu_elements", "Elements"},
    {"menu_crm", "CRM"},
    {"menu_user", "User"},
    {"menu_window", "Window"},
    {"menu_help", "Help"},
    // File
    {"new_project", "New project"},
    {"open", "Open..."},
    {"recent_files", "Recent files"},
    {"recent_1", "Example project 1"},
    {"recent_2", "Example project 2"},
    {"recent_3", "Example project 3"},
    {"clear_history", "Clear history"},
    {"close_project", "Close project"},
    {"save", "Save"},
    {"save_as", "Save as..."},
    {"import_data", "Import data"},
    {"from_csv", "From CSV"},
    {"from_excel", "From Excel"},
    {"from_instrument", "From instrument"},
    {"from_database", "From database"},
    {"export_results", "Export results..."},
    {"export_project", "Export project (.orv)..."},
    {"quit", "Quit"},
    // Merivel
    {"orvanta_merivel", "Orvanta Merivel"},
    {"new_workflow", "New workflow"},
    {"workflow_templates", "Workflow templates"},
    {"template_standard", "Standard isotopic analysis"},
    {"template_geographic", "Geographic traceability"},
    {"template_purification", "Advanced purification"},
    {"template_custom", "Custom workflow..."},
    {"save_workflow", "Save workflow"},
    {"save_workflow_as", "Save as..."},
    {"load_workflow", "Load workflow"},
    {"run_workflow", "Run workflow"},
    {"validate_workflow", "Validate workflow"},
    {"export_workflow_image", "Export as image"},
    {"share_workflow", "Share workflow"},
    {"workflow_history", "Modification history"},
    {"exit_merivel", "Exit Merivel"},
    // Edit
    {"undo", "Undo"},
    {"redo", "Redo"},
    {"preferences", "Preferences..."},
    // View
    {"zoom_in", "Zoom in"},
    {"zoom_out", "Zoom out"},
    {"zoom_reset", "Default zoom"},
    {"fullscreen", "Fullscreen"},
    {"toggle_theme", "Dark / Light mode"},
    {"toggle_sidebar", "Show/Hide sidebar"},
    {"toggle_results", "Show/Hide results"},
    {"toggle_grid", "Show grid"},
    {"reset_view", "Reset view"},
    // Analysis
    {"quick_analysis", "New quick analysis"},
    {"recent_analyses", "Recent analyses"},
    {"compare_samples", "Compare samples"},
    {"batch_analysis", "Batch analysis"},
    {"search_samples", "Search samples"},
    {"advanced_filters", "Advanced filters"},
    {"visualization_3d", "3D Visualization"},
    // Tools
    {"isotope_calculator", "Isotope calculator"},
    {"unit_converter", "Unit converter"},
    {"report_generator", "Report generator"},
    {"export_graphics", "Export graphics"},
    {"data_validation", "Data validation"},
    {"python_console", "Python console"},
    {"ml_settings", "ML/AI settings"},
    // Plugins
    {"plugins_manager", "Plugins manager"},
    {"browse_plugins", "Browse library"},
    {"my_plugins", "My installed plugins"},
    {"install_plugin", "Install plugin..."},
    {"plugin_settings", "Plugin settings"},
    {"check_plugin_updates", "Check updates"},
    {"create_plugin", "Create plugin..."},
    {"plugin_documentation", "Developer documentation"},
    // Data
    {"add_sample_manual", "Add sample"},
    {"manage_samples", "Manage samples"},
    {"import_batch_samples", "Import batch samples"},
    {"download_csv_template", "Download CSV template"},
    {"export_selection", "Export selection"},
    {"normalize_data", "Normalize data"},
    {"clean_database", "Clean database"},
    {"backup_database", "Backup local database"},
    {"restore_database", "Restore backup"},
    {"sync_cloud", "Sync to cloud"},
    // Standards
    {"standards", "Isotopic standards"},
    {"add_standard", "Add standard"},
    {"normalization", "Normalization..."},
    {"auto_normalize", "Automate normalization..."},
    // Elements
    {"elements", "Manage elements"},
    // CRM
    {"crm", "CRM list"},
    {"add_crm", "Add CRM"},
    {"import_georem_crm", "Import Georem"},
    {"stats_crm", "CRM statistics"},
    {"compare_crm", "CRM comparison"},
    {"import_export_crm", "Import/Export CRM"},
    // User
    {"my_profile", "My Profile"},
    {"security", "Security"},
    {"preferences_user", "Preferences"},
    {"user_management", "User Management"},
    {"logs_audit", "Logs & Audit"},
    {"system_config", "System Configuration"},
    {"lock_session", "Lock session"},
    {"logout", "Logout"},
    // Window
    {"minimize", "Minimize"},
    {"maximize", "Zoom"},
    {"new_window", "New window"},
    {"nav_back", "Back"},
    {"nav_forward", "Forward"},
    {"navigation_history", "Navigation history"},
    {"open_windows", "Open windows"},
    // Help
    {"documentation", "Documentation"},
    {"tutorials", "Interactive tutorials"},
    {"keyboard_shortcuts", "Keyboard shortcuts"},
    {"check_updates", "Check for updates"},
    {"changelog", "Changelog / News"},
    {"report_bug", "Report a bug"},
    {"contact_support", "Contact support"},
    {"training_videos", "Training videos"},
    {"community_forum", "Community forum"},
    {"about", "About Orvanta"},
    {"license", "License"},
};

// Taking the array by reference keeps its length in the type, so N is deduced for each table and
// the loop covers exactly its rows. Entries can be added or removed without maintaining a count,
// and the two languages may differ in length and still compile. A plain pointer parameter would
// lose that length.
template <std::size_t N>
LabelTable to_table(const Label (&labels)[N]) {
    // Starts empty on each call, so entries of one language can never mix with those of the other.
    LabelTable table;
    // Each row becomes one entry, with the label key as the lookup key and the visible text as its
    // value; for example {"menu_file", "File"} makes menu_file lead to File. Keys should be unique
    // within an array: emplace on a standard map with unique keys leaves an existing entry alone,
    // so a repeated key would keep its first text and the later row would have no effect.
    for (const auto& [key, text] : labels) table.emplace(key, text);
    // Returned by value, so the caller owns the table and can keep it as long as it needs it.
    return table;
}

}  // namespace

// Picks one array and builds a new lookup table from it on each call, with nothing cached between
// calls. Code that needs many labels should call this once and pass the result to menu_label for
// each key. The choice is made for the whole table: "en" gives English texts only, while "fr" or
// an unsupported code such as "de" gives French texts only. Supporting another language takes a
// further array with the same keys and a further branch here, since an unknown code raises no
// error.
LabelTable menu_labels(const std::string& language) {
    // Only the exact code selects English; every other value, including "EN" and "en-US", falls
    // back to French, the settings file's own default.
    return language == "en" ? to_table(kEnglish) : to_table(kFrench);
}

// Returns the text for a key, or the key itself when the table has none. A missing label therefore
// shows up as a readable identifier in the menu instead of a blank entry or a failure, and callers
// need no error handling. The price is that a mistyped key is noticed only by looking at the menu.
std::string menu_label(const LabelTable& labels, const std::string& key) {
    // find leaves the table unchanged, which its const reference requires, and reports a missing
    // key through end() instead of throwing as at() would.
    const auto found = labels.find(key);
    // The iterator may be read only after the comparison with end(). With the English table,
    // "save" gives "Save" and "from_csv" gives "From CSV", while "import_csv", a command
    // identifier without a label of its own, comes back as "import_csv". The result is a separate
    // string, so it stays valid after the table or the key is gone.
    return found != labels.end() ? found->second : key;
}

}  // namespace orvanta::menu
