#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for FUZZ_SECONDS seconds
# (default 60), starting from the seeds in fuzz/corpus/<target>/. Inputs found on the way go to
# build-fuzz/corpus/<target>/; a crash leaves its input in build-fuzz/artifacts/<target>/ and
# fails the run: fix the bug, then add the input to fuzz/corpus/<target>/ as a regression seed.
# Usage: scripts/fuzz.sh [TARGET...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(bridge_request settings_decoder link_check quoted_form)
fi
status=0
summary=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  log="$build/$target.log"
  echo "[fuzz] $target for ${seconds} s"
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target/" "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    summary+=("$target: ${runs:-?} executions, nothing found")
  else
    status=1
    summary+=("$target: FAILED, see $log and $build/artifacts/$target/")
    tail -40 "$log"
  fi
done
printf '[fuzz] %s\n' "${summary[@]}"
exit $status
