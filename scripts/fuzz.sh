#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on) and
# runs each for a given time, one after the other, at low priority.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS: each target's run (600 unless given). TARGETs: ncProgram, settingsFiles, cardDaemon
# (all unless given). Each run grows a working corpus in the build folder, starting from the
# committed seeds (fuzz/corpus/) and regressions (fuzz/regressions/); what it finds lands in
# <build>/artifacts/<target>/. An input that finds a fault belongs in fuzz/regressions/<target>/
# once the fault is mended: the corpus test of the normal build runs every one of them.
#
# QUORLAN_FUZZ_NICE sets the priority (10 unless given); QUORLAN_FUZZ_FLAGS adds libFuzzer flags,
# for instance "-fork=1 -ignore_timeouts=1" on a busy machine, where a starved process can pass
# the 1 s limit on an input that takes 50 ms: the run goes on and each timeout is kept to replay.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(ncProgram settingsFiles cardDaemon)
fi
build=${QUORLAN_FUZZ_BUILD:-build-fuzz}

folder_of() {
  case "$1" in
    ncProgram) echo nc_program ;;
    settingsFiles) echo settings_files ;;
    cardDaemon) echo card_daemon ;;
    *) echo "unknown target: $1" >&2; exit 2 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLAN_FUZZ=ON -DQUORLAN_SANITIZE=ON -DQUORLAN_GUI=OFF -DQUORLAN_TESTS=OFF \
  -DQUORLAN_BENCH=OFF >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
  folder=$(folder_of "$target")
  work="$build/corpus/$folder"
  artifacts="$build/artifacts/$folder"
  mkdir -p "$work" "$artifacts" "fuzz/regressions/$folder"
  echo "== $target: $seconds s"
  nice -n "${QUORLAN_FUZZ_NICE:-10}" "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=1 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" ${QUORLAN_FUZZ_FLAGS:-} \
    "$work" "fuzz/corpus/$folder" "fuzz/regressions/$folder"
done
