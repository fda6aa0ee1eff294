# SPDX-License-Identifier: MIT
# Brotli's decoder for the Windows build, cross-built from Debian's own source package of brotli
# (scripts/setup.sh --windows fetches it into <build>/brotli-source), so the Windows program
# decompresses its compiled-in pages exactly as the Linux one does with libbrotlidec.
# Defines orvanta_brotlidec.
include_guard(GLOBAL)

file(GLOB orvanta_brotli_found LIST_DIRECTORIES true "${CMAKE_BINARY_DIR}/brotli-source/brotli-*")
list(SORT orvanta_brotli_found)
list(POP_BACK orvanta_brotli_found orvanta_brotli_default)
set(ORVANTA_BROTLI_SOURCE "${orvanta_brotli_default}" CACHE PATH "Brotli's unpacked sources (the folder holding c/dec)")
if(NOT EXISTS "${ORVANTA_BROTLI_SOURCE}/c/dec/decode.c")
  message(FATAL_ERROR "Brotli's sources are missing (ORVANTA_BROTLI_SOURCE=${ORVANTA_BROTLI_SOURCE}): "
                      "run scripts/setup.sh --windows")
endif()

file(GLOB orvanta_brotlidec_sources "${ORVANTA_BROTLI_SOURCE}/c/common/*.c" "${ORVANTA_BROTLI_SOURCE}/c/dec/*.c")
add_library(orvanta_brotlidec STATIC ${orvanta_brotlidec_sources})
target_include_directories(orvanta_brotlidec SYSTEM PUBLIC "${ORVANTA_BROTLI_SOURCE}/c/include")
# Their code, their warnings: built as the upstream project builds it.
target_compile_options(orvanta_brotlidec PRIVATE -w)
