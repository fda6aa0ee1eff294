// SPDX-License-Identifier: MIT
#include "shell/gtk/menu_bar.hpp"
