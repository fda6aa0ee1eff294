// SPDX-License-Identifier: MIT
// The demo interface's script: every page-side name that the shell's menu calls, and the use of
// the shell's page commands (files, language, restart) through the page bridge.
(function () {
    'use strict';

    // ---- Journal and notices -----------------------------------------------------------------

    function log(text) {
        const list = document.getElementById('log');
        if (!list) return;
        const item = document.createElement('li');
        const time = document.createElement('time');
        time.textContent = new Date().toLocaleTimeString();
        item.append(time, document.createTextNode(text));
        list.prepend(item);
    }

    function showNotification(message, kind) {
        const area = document.getElementById('notices');
        log('showNotification(' + JSON.stringify(message) + ', ' + JSON.stringify(kind) + ')');
        if (!area) return;
        const notice = document.createElement('div');
        notice.className = 'notice ' + (kind || 'info');
        notice.textContent = message;
        area.append(notice);
        setTimeout(() => notice.remove(), 4000);
    }
    window.showNotification = showNotification;

    // A page command of the shell; rejects with the shell's error text.
    function invoke(command, args) {
        const bridge = window.orvanta;
        if (!bridge || typeof bridge.invoke !== 'function') {
            return Promise.reject(new Error('pont natif indisponible (page ouverte hors du shell)'));
        }
        return bridge.invoke(command, args || {});
    }

    function errorText(error) {
        return error && error.message ? error.message : String(error);
    }

    // ---- View ----------------------------------------------------------------------------------

    let zoom = 1;
    function setZoom(value) {
        zoom = Math.min(3, Math.max(0.3, Math.round(value * 10) / 10));
        document.documentElement.style.zoom = String(zoom);
        const indicator = document.getElementById('zoomLevel');
        if (indicator) indicator.textContent = Math.round(zoom * 100) + ' %';
        return zoom;
    }

    function toggleClass(name) {
        return document.body.classList.toggle(name);
    }

    // ---- Editor --------------------------------------------------------------------------------

    function editorPath() {
        const field = document.getElementById('editorPath');
        return field ? field.value.trim() : '';
    }

    function openFile() {
        const path = editorPath();
        if (!path) {
            showNotification('Indiquez le chemin du fichier à ouvrir', 'warning');
            document.getElementById('editorPath')?.focus();
            return Promise.resolve();
        }
        return invoke('read_text_file', { path })
            .then((content) => {
                document.getElementById('editorText').value = content;
                showNotification('Fichier ouvert : ' + path + ' (' + content.length + ' caractères)', 'success');
            })
            .catch((error) => showNotification(errorText(error), 'error'));
    }

    function saveFile() {
        const path = editorPath();
        if (!path) {
            showNotification('Indiquez le chemin où sauvegarder', 'warning');
            document.getElementById('editorPath')?.focus();
            return Promise.resolve();
        }
        const content = document.getElementById('editorText').value;
        return invoke('write_text_file', { path, content })
            .then(() => showNotification('Fichier sauvegardé : ' + path, 'success'))
            .catch((error) => showNotification(errorText(error), 'error'));
    }

    // ---- Preferences ---------------------------------------------------------------------------

    function showPreferencesModal() {
        log('showPreferencesModal()');
        const dialog = document.getElementById('preferences');
        const select = document.getElementById('language');
        const status = document.getElementById('preferencesStatus');
        status.textContent = 'Lecture de la langue…';
        invoke('get_app_language')
            .then((language) => {
                select.value = language === 'en' ? 'en' : 'fr';
                status.textContent = 'Langue actuelle : ' + language;
            })
            .catch((error) => { status.textContent = errorText(error); });
        if (!dialog.open) dialog.showModal();
    }
    window.showPreferencesModal = showPreferencesModal;

    function saveLanguage() {
        const language = document.getElementById('language').value;
        const status = document.getElementById('preferencesStatus');
        return invoke('set_app_language', { language })
            .then(() => {
                status.textContent = 'Langue enregistrée : ' + language + '. Le menu change au prochain démarrage.';
                showNotification('Langue enregistrée : ' + language, 'success');
            })
            .catch((error) => { status.textContent = errorText(error); });
    }

    function relaunch() {
        log('relaunch_app');
        invoke('relaunch_app').catch((error) => showNotification(errorText(error), 'error'));
    }

    // ---- Projects ------------------------------------------------------------------------------

    const projectMenu = {
        hasProject: false,
        name: '',
        showNewProjectModal() {
            log('projectMenu.showNewProjectModal()');
            const dialog = document.getElementById('newProject');
            document.getElementById('projectName').value = 'Projet ' + new Date().toLocaleDateString();
            dialog.showModal();
        },
        closeProject() {
            log('projectMenu.closeProject()');
            return new Promise((resolve) => {
                const closed = projectMenu.name;
                projectMenu.hasProject = false;
                projectMenu.name = '';
                showNotification('Projet fermé : ' + closed, 'info');
                resolve();
            });
        },
        init() {
            log('projectMenu.init()');
            const label = document.getElementById('projectLabel');
            if (label) label.textContent = projectMenu.hasProject ? 'Projet : ' + projectMenu.name : 'Aucun projet';
        },
        exportProject() {
            log('projectMenu.exportProject()');
            const exported = JSON.stringify({ name: projectMenu.name, exported: new Date().toISOString() }, null, 2);
            document.getElementById('editorText').value = exported;
            showNotification('Projet exporté dans l’éditeur (.orv)', 'success');
        },
    };
    window.projectMenu = projectMenu;

    function createProject() {
        const name = document.getElementById('projectName').value.trim() || 'Sans titre';
        projectMenu.hasProject = true;
        projectMenu.name = name;
        projectMenu.init();
        showNotification('Projet créé : ' + name, 'success');
    }

    // ---- Menu handlers -------------------------------------------------------------------------

    // Items that have no real work behind them in this demo: each says what it would do.
    const described = {
        clearRecent: 'Historique des fichiers récents effacé',
        importCSV: 'Import CSV', importExcel: 'Import Excel', importInstrument: 'Import instrument',
        importDatabase: 'Import base de données', export: 'Export des résultats',
        newWorkflow: 'Nouveau workflow', templateStandard: 'Template : analyse standard',
        templateGeographic: 'Template : traçabilité géographique', templatePurification: 'Template : purification',
        templateCustom: 'Template : personnalisé', saveWorkflow: 'Workflow sauvegardé',
        saveWorkflowAs: 'Workflow sauvegardé sous…', loadWorkflow: 'Chargement d’un workflow',
        runWorkflow: 'Exécution du workflow', validateWorkflow: 'Workflow valide',
        exportWorkflowImage: 'Workflow exporté en image', shareWorkflow: 'Partage du workflow',
        workflowHistory: 'Historique du workflow', quickAnalysis: 'Analyse rapide lancée',
        recentAnalyses: 'Analyses récentes', compareSamples: 'Comparaison d’échantillons',
        batchAnalysis: 'Analyse par lot', searchSamples: 'Recherche d’échantillons',
        advancedFilters: 'Filtres avancés', visualization3d: 'Visualisation 3D',
        isotopeCalculator: 'Calculatrice isotopique', unitConverter: 'Convertisseur d’unités',
        reportGenerator: 'Générateur de rapport', exportGraphics: 'Export des graphiques',
        dataValidation: 'Validation des données', pythonConsole: 'Console Python', mlSettings: 'Paramètres ML',
        pluginsManager: 'Gestionnaire de plugins', browsePlugins: 'Bibliothèque de plugins',
        myPlugins: 'Plugins installés', installPlugin: 'Installation d’un plugin',
        pluginSettings: 'Paramètres des plugins', checkPluginUpdates: 'Plugins à jour',
        createPlugin: 'Création d’un plugin', pluginDocumentation: 'Documentation des plugins',
        addSampleManual: 'Ajout d’un échantillon', manageSamples: 'Gestion des échantillons',
        importBatchSamples: 'Import d’échantillons par lot', exportSelection: 'Export de la sélection',
        normalizeData: 'Normalisation des données', cleanDatabase: 'Base de données nettoyée',
        backupDatabase: 'Sauvegarde de la base', restoreDatabase: 'Restauration de la base',
        syncCloud: 'Synchronisation cloud', elements: 'Gestion des éléments', crm: 'Liste des CRM',
        addCrm: 'Ajout d’un CRM', importGeoremCrm: 'Import GeoReM', statsCrm: 'Statistiques CRM',
        compareCrm: 'Comparaison CRM', importExportCrm: 'Import/Export CRM', newWindow: 'Nouvelle fenêtre',
        navigationHistory: 'Historique de navigation', openWindows: 'Fenêtres ouvertes',
        documentation: 'Documentation', tutorials: 'Tutoriels', keyboardShortcuts: 'Raccourcis clavier',
        checkUpdates: 'Orvanta est à jour', changelog: 'Notes de version', reportBug: 'Signaler un bug',
        contactSupport: 'Contacter le support', trainingVideos: 'Vidéos de formation',
        communityForum: 'Forum de la communauté', usageLicense: 'Licence d’utilisation',
    };

    const recentFiles = { recent_1: 'Projet exemple 1', recent_2: 'Projet exemple 2', recent_3: 'Projet exemple 3' };

    const menuHandlers = {
        newProject() { log('menuHandlers.newProject()'); projectMenu.showNewProjectModal(); },
        open() { log('menuHandlers.open()'); return openFile(); },
        recent(id) {
            log('menuHandlers.recent(' + JSON.stringify(id) + ')');
            showNotification('Fichier récent : ' + (recentFiles[id] || id), 'info');
        },
        closeProject() { log('menuHandlers.closeProject()'); showNotification('Aucun projet ouvert', 'warning'); },
        save() { log('menuHandlers.save()'); return saveFile(); },
        saveAs() {
            log('menuHandlers.saveAs()');
            const field = document.getElementById('editorPath');
            field.focus();
            field.select();
            showNotification('Choisissez un nouveau chemin puis « Sauvegarder »', 'info');
        },
        undo() { log('menuHandlers.undo()'); document.getElementById('editorText').focus(); document.execCommand('undo'); },
        redo() { log('menuHandlers.redo()'); document.getElementById('editorText').focus(); document.execCommand('redo'); },
        zoomIn() { log('menuHandlers.zoomIn() → ' + Math.round(setZoom(zoom + 0.1) * 100) + ' %'); },
        zoomOut() { log('menuHandlers.zoomOut() → ' + Math.round(setZoom(zoom - 0.1) * 100) + ' %'); },
        zoomReset() { log('menuHandlers.zoomReset() → ' + Math.round(setZoom(1) * 100) + ' %'); },
        fullscreen() {
            log('menuHandlers.fullscreen()');
            if (document.fullscreenElement) {
                document.exitFullscreen();
            } else if (document.documentElement.requestFullscreen) {
                document.documentElement.requestFullscreen().catch((error) => showNotification(errorText(error), 'error'));
            }
        },
        toggleTheme() { log('menuHandlers.toggleTheme() → ' + (toggleClass('dark') ? 'sombre' : 'clair')); },
        toggleSidebar() { log('menuHandlers.toggleSidebar() → ' + (toggleClass('no-sidebar') ? 'masquée' : 'visible')); },
        toggleResults() { log('menuHandlers.toggleResults() → ' + (toggleClass('no-results') ? 'masqués' : 'visibles')); },
        toggleGrid() { log('menuHandlers.toggleGrid() → ' + (toggleClass('grid') ? 'grille' : 'sans grille')); },
        resetView() {
            log('menuHandlers.resetView()');
            setZoom(1);
            document.body.classList.remove('no-sidebar', 'no-results', 'grid');
        },
        about() {
            log('menuHandlers.about()');
            showNotification('Orvanta 1.0.0 — serveur d’analyse de démonstration', 'info');
        },
    };
    for (const [name, text] of Object.entries(described)) {
        menuHandlers[name] = function () {
            log('menuHandlers.' + name + '()');
            showNotification(text, 'info');
        };
    }
    window.menuHandlers = menuHandlers;

    function described_handlers(objectName, texts) {
        const handlers = {};
        for (const [name, text] of Object.entries(texts)) {
            handlers[name] = function () {
                log(objectName + '.' + name + '()');
                showNotification(text, 'info');
            };
        }
        return handlers;
    }

    window.standardsMenuHandlers = described_handlers('standardsMenuHandlers', {
        openStandardsManager: 'Standards isotopiques',
        addStandard: 'Ajout d’un standard',
        showNormalizationModal: 'Normalisation',
        showAutoNormalizeModal: 'Normalisation automatique',
    });

    window.dataMenuHandlers = {
        downloadCSVTemplate() {
            log('dataMenuHandlers.downloadCSVTemplate()');
            // An attachment: the page stays, the shell asks where to save it.
            window.location.href = '/api/csv-template';
            showNotification('Téléchargement du modèle CSV', 'success');
        },
    };

    window.userMenuHandlers = Object.assign(described_handlers('userMenuHandlers', {
        showProfile: 'Mon profil',
        showSecurity: 'Sécurité',
        showUserManagement: 'Gestion des utilisateurs',
        showLogsAudit: 'Logs et audit',
        showSystemConfig: 'Configuration système',
        lockSession: 'Session verrouillée',
        logout: 'Déconnexion',
    }), {
        showPreferences() { log('userMenuHandlers.showPreferences()'); showPreferencesModal(); },
    });

    // ---- Wiring --------------------------------------------------------------------------------

    function on(id, event, handler) {
        const element = document.getElementById(id);
        if (element) element.addEventListener(event, handler);
    }

    document.addEventListener('DOMContentLoaded', () => {
        on('openButton', 'click', openFile);
        on('saveButton', 'click', saveFile);
        on('preferencesButton', 'click', showPreferencesModal);
        on('saveLanguage', 'click', saveLanguage);
        on('relaunch', 'click', relaunch);
        on('closePreferences', 'click', () => document.getElementById('preferences').close());
        on('createProject', 'click', createProject);
        on('cancelProject', 'click', () => document.getElementById('newProject').close());
        on('themeButton', 'click', () => menuHandlers.toggleTheme());
        const bridgeState = document.getElementById('bridgeState');
        if (bridgeState) bridgeState.textContent = window.orvanta ? 'Pont natif : actif' : 'Pont natif : absent';
        setZoom(1);
        projectMenu.init();
        log('Interface chargée : ' + window.location.pathname);
    });
})();
