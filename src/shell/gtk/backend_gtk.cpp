// SPDX-License-Identifier: MIT
#include "shell/backend.hpp"
