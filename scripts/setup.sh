#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive. Skips what is there.
# Usage: scripts/setup.sh [--windows]   (--windows adds the mingw-w64 cross toolchain, Wine, and NSIS
#        and osslsigncode for the setup program and its tests, then fetches what the Windows build
#        compiles against into its build tree: the WebView2 SDK and Debian's brotli sources)
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev brotli libgtest-dev libcpp-httplib-dev
  xvfb xauth xdotool openbox xcompmgr python3 python3-xlib imagemagick fonts-noto-color-emoji dbus-daemon
  sway grim wtype libwayland-dev wayland-protocols
  clang libclang-rt-14-dev
  dpkg-dev file desktop-file-utils appstream lintian man-db
)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode openssl)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build's two sources that are not Debian packages of the target, fetched into its
# build tree (ORVANTA_WINDOWS_BUILD, as scripts/test-windows.sh names it); each skipped when there.
if [[ "${1:-}" == "--windows" ]]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  windows_build="$root/${ORVANTA_WINDOWS_BUILD:-build-windows}"

  # The WebView2 SDK (WebView2.h, WebView2Loader.dll) exists only as the NuGet package
  # Microsoft.Web.WebView2: restored with the .NET SDK's own client from a project file that pins
  # its version; .NET itself plays no part in the program. Without `dotnet`, docs/windows.md says
  # how to put the package there by hand.
  sdk_folder="$windows_build/webview2-sdk"
  sdk_version=$(sed -n 's/.*"Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$root/cmake/webview2-sdk/webview2-sdk.csproj")
  sdk_package="$sdk_folder/packages/microsoft.web.webview2/$sdk_version"
  if [[ ! -f $sdk_package/build/native/include/WebView2.h || ! -f $sdk_package/build/native/x64/WebView2Loader.dll ]]; then
    if ! command -v dotnet >/dev/null; then
      echo "[setup] dotnet is missing: place Microsoft.Web.WebView2 $sdk_version by hand (docs/windows.md)" >&2
      exit 1
    fi
    echo "[setup] restoring Microsoft.Web.WebView2 $sdk_version into $sdk_folder"
    mkdir -p "$sdk_folder"
    cp "$root/cmake/webview2-sdk/webview2-sdk.csproj" "$sdk_folder/"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
      dotnet restore "$sdk_folder/webview2-sdk.csproj" --packages "$sdk_folder/packages" --verbosity quiet
  fi

  # Brotli's decoder for the compiled-in pages, cross-built from Debian's own source package.
  # apt runs with a state of its own (its source list with one deb-src line, lists and cache under
  # the build tree), so the machine's package sources stay as they are.
  brotli_folder="$windows_build/brotli-source"
  if ! compgen -G "$brotli_folder/brotli-*/c/dec/decode.c" >/dev/null; then
    echo "[setup] fetching Debian's brotli sources into $brotli_folder"
    apt_state="$brotli_folder/apt"
    mkdir -p "$apt_state/sources.list.d" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_state/sources.list"
    apt_private=(-o "Dir::Etc::SourceList=$apt_state/sources.list" -o "Dir::Etc::SourceParts=$apt_state/sources.list.d"
                 -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache"
                 -o "APT::Sandbox::User=$(id -un)")
    apt-get "${apt_private[@]}" -qq update
    (cd "$brotli_folder" && apt-get "${apt_private[@]}" -qq source brotli)
  fi
fi
