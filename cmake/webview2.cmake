# SPDX-License-Identifier: MIT
# The WebView2 SDK for the Windows build: the NuGet package Microsoft.Web.WebView2, restored by
# scripts/setup.sh --windows into <build>/webview2-sdk, or unpacked by hand anywhere and named with
# -DORVANTA_WEBVIEW2_SDK=<folder holding build/native> (docs/windows.md).
# Defines orvanta_webview2_sdk (an interface target with the headers) and
# ORVANTA_WEBVIEW2_LOADER_DLL (the x64 loader, shipped beside orvanta.exe) in the including folder.
file(READ "${PROJECT_SOURCE_DIR}/cmake/webview2-sdk/webview2-sdk.csproj" orvanta_webview2_project)
string(REGEX MATCH "\"Microsoft.Web.WebView2\" Version=\"([^\"]+)\"" _ "${orvanta_webview2_project}")
set(ORVANTA_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(ORVANTA_WEBVIEW2_SDK "${CMAKE_BINARY_DIR}/webview2-sdk/packages/microsoft.web.webview2/${ORVANTA_WEBVIEW2_VERSION}"
    CACHE PATH "The unpacked Microsoft.Web.WebView2 package (the folder holding build/native)")

set(orvanta_webview2_native "${ORVANTA_WEBVIEW2_SDK}/build/native")
foreach(needed include/WebView2.h include/WebView2EnvironmentOptions.h x64/WebView2Loader.dll)
  if(NOT EXISTS "${orvanta_webview2_native}/${needed}")
    message(FATAL_ERROR "The WebView2 SDK is missing ${orvanta_webview2_native}/${needed}: run "
                        "scripts/setup.sh --windows, or unpack Microsoft.Web.WebView2 ${ORVANTA_WEBVIEW2_VERSION} "
                        "by hand and pass -DORVANTA_WEBVIEW2_SDK=<its folder> (docs/windows.md)")
  endif()
endforeach()
set(ORVANTA_WEBVIEW2_LOADER_DLL "${orvanta_webview2_native}/x64/WebView2Loader.dll")

# The runtime version the SDK's headers were made for: the loader picks an installed runtime at
# least that new (WebView2EnvironmentOptions.h gives it, but that header needs WRL, which mingw-w64
# lacks, so the environment's options are our own).
file(STRINGS "${orvanta_webview2_native}/include/WebView2EnvironmentOptions.h" orvanta_webview2_target
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _ "${orvanta_webview2_target}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK's WebView2EnvironmentOptions.h")
endif()
set(orvanta_webview2_target_version "${CMAKE_MATCH_1}")

# WebView2.h includes "EventToken.h", which mingw-w64 spells eventtoken.h; the file system here
# tells them apart.
set(orvanta_webview2_shim "${CMAKE_BINARY_DIR}/webview2-shim")
file(WRITE "${orvanta_webview2_shim}/EventToken.h" "#include <eventtoken.h>\n")

if(NOT TARGET orvanta_webview2_sdk)
  add_library(orvanta_webview2_sdk INTERFACE)
  # System headers: MSVC's pragmas in them are not ours to warn about.
  target_include_directories(orvanta_webview2_sdk SYSTEM INTERFACE "${orvanta_webview2_native}/include"
                                                                   "${orvanta_webview2_shim}")
  target_link_libraries(orvanta_webview2_sdk INTERFACE ole32 uuid)
  target_compile_definitions(orvanta_webview2_sdk
                             INTERFACE ORVANTA_WEBVIEW2_TARGET_VERSION=L"${orvanta_webview2_target_version}")
endif()
