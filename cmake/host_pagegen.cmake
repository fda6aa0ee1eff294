# SPDX-License-Identifier: MIT
# The page generator in a cross build: a program of the build machine, so it is built by a nested
# CMake project with the host's compilers and libbrotlienc, then run like the native build's.
# Defines the target orvanta_pagegen_host and ORVANTA_HOST_PAGEGEN (the program's path).
include_guard(GLOBAL)
include(ExternalProject)

set(orvanta_pagegen_host_build "${CMAKE_BINARY_DIR}/host-pagegen")
set(ORVANTA_HOST_PAGEGEN "${orvanta_pagegen_host_build}/orvanta_pagegen")
ExternalProject_Add(orvanta_pagegen_host
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/pagegen"
  BINARY_DIR "${orvanta_pagegen_host_build}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # its own build decides what is out of date
  BUILD_BYPRODUCTS "${ORVANTA_HOST_PAGEGEN}")
