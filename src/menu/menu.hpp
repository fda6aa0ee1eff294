// SPDX-License-Identifier: MIT
// The native menu: catalogue and labels (build_menu_bar) and the dispatch of picked items.
#pragma once

#include <map>
#include <string>

#include "shell/menu_model.hpp"
#include "shell/shell.hpp"

namespace orvanta::menu {

using LabelTable = std::map<std::string, std::string, std::less<>>;

// English when `language` is exactly "en"; French otherwise.
LabelTable menu_labels(const std::string& language);
// The label under `key`, or `key` itself when absent.
std::string menu_label(const LabelTable& labels, const std::string& key);
// The whole menu bar in catalogue order. Cannot fail.
shell::MenuBar build_menu_bar(const std::string& language);

// The menu command handler: one "Menu: …" line, then the row's action on the event's window.
void handle_menu_event(shell::MenuEvent event);

}  // namespace orvanta::menu
