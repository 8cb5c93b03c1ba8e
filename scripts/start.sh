#!/usr/bin/env bash
# Builds the station and starts it on the virtual card: quorlan-cardsim is started first unless a
# card is already served, and the card started here is stopped when the station ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${QUORLAN_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLAN_TESTS=OFF -DQUORLAN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"

# The program folder's CONTROL.DAT gives the simulated lathe's travel, so that runs are checked
# against its end stops; any travel lines it had are replaced. A folder without CONTROL.DAT is
# left to the station's first start, which writes the file; the lines go in at the next start.
control="$bin/CONTROL.DAT"
if [ -f "$control" ]; then
  cp -p "$control" "$control.new"
  {
    awk '{ sub(/\r$/, ""); if (toupper($0) !~ /^(X|Z) TRAVEL=/) printf "%s\r\n", $0 }' "$control"
    "$bin/quorlan-cardsim" travel
  } > "$control.new"
  mv "$control.new" "$control"
else
  echo "start.sh: the first start writes CONTROL.DAT; the simulated lathe's travel goes into it at the next start."
fi

cardsim=""
stop_cardsim() {
  if [ -n "$cardsim" ]; then
    kill "$cardsim" 2>/dev/null || true
    wait "$cardsim" 2>/dev/null || true
  fi
}
if ! "$bin/quorlan-cardsim" status >/dev/null 2>&1; then
  "$bin/quorlan-cardsim" >/dev/null &
  cardsim=$!
  trap stop_cardsim EXIT
  # Up once it answers; the station would otherwise find no card and fall back to demo mode.
  for _ in $(seq 1 200); do
    "$bin/quorlan-cardsim" status >/dev/null 2>&1 && break
    kill -0 "$cardsim" 2>/dev/null || { echo "quorlan-cardsim did not start; the station runs in demo mode" >&2; cardsim=""; break; }
    sleep 0.05
  done
fi
"$bin/quorlan"
