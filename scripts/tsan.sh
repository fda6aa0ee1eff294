#!/usr/bin/env bash
# Builds the shell, the stand-in server and the lifecycle end-to-end tests with ThreadSanitizer
# (in build-tsan) and runs those tests once in a private network and process namespace and display.
# Any ThreadSanitizer report makes the shell exit with status 66, which fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANTA_TSAN_BUILD:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TSAN=ON -DORVANTA_WERROR=ON \
  $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake --build "$build" -j 2 --target orvanta orvanta_fake_server server_e2e_test server_process_test
# The toolkit's libraries are not built with ThreadSanitizer, and their own synchronisation (futex
# mutexes, atomics) is invisible to it: what the interceptors see from inside them is not checked.
# Races in the shell's own code are still reported (a race between two threads of ours, with GLib
# loaded, was checked to be found with these options).
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/server/tsan.supp ${TSAN_OPTIONS:-}"
# Newer kernels randomise more address bits than this ThreadSanitizer's memory layout allows.
run=(ctest --test-dir "$build" --output-on-failure --no-tests=error -R "EndToEnd|Faults|EndedFromOutside|Launcher|Readiness|StopSequence")
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null; then
  exec setarch "$(uname -m)" -R unshare -n -p -f --mount-proc bash -c 'ip link set lo up && exec scripts/with-display.sh "$@"' _ "${run[@]}"
fi
exec setarch "$(uname -m)" -R scripts/with-display.sh "${run[@]}"
