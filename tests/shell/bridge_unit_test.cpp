// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "shell/bridge/bridge.hpp"
