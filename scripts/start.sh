#!/usr/bin/env bash
# Builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${QUORLAN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLAN_TESTS=OFF -DQUORLAN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$build/bin/quorlan"
