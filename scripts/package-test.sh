#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it on this machine: its file list,
# lintian, and the installed station, unpacked into a scratch root, started offscreen on the
# virtual card until it has initialised the card and written its first settings.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh | tail -1)
echo "package: $deb"

expected=(./opt/quorlan/quorlan ./opt/quorlan/libquorlanpnp.so ./opt/quorlan/libpallix.so
          ./opt/quorlan/quorlan-cardsim ./opt/quorlan/quorlan-dryrun ./opt/quorlan/quorlan-virtual ./opt/quorlan/quorlan-passwd
          ./opt/quorlan/quorlan1.ttf ./usr/bin/quorlan ./usr/bin/quorlan-cardsim
          ./usr/bin/quorlan-dryrun ./usr/bin/quorlan-passwd ./usr/share/applications/quorlan.desktop
          ./usr/share/applications/quorlan-virtual.desktop
          ./usr/share/icons/hicolor/scalable/apps/quorlan.svg ./lib/udev/rules.d/)
list=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in "${expected[@]}"; do
  if ! grep -q -x -F -- "$f" <<<"$list" && ! grep -q -F -- "$f" <<<"$list"; then
    echo "missing from the package: $f" >&2
    exit 1
  fi
done
echo "file list: ok"

if command -v lintian >/dev/null; then
  if lintian "$deb" 2>/dev/null | grep '^E:'; then
    echo "lintian reports errors" >&2
    exit 1
  fi
  echo "lintian: no errors"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate packaging/quorlan.desktop packaging/quorlan-virtual.desktop
  echo "desktop entries: valid"
fi

root=$(mktemp -d)
cardsim=""
station=""
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null || true
  [ -n "$cardsim" ] && "$root/opt/quorlan/quorlan-cardsim" stop >/dev/null 2>&1 || true
  [ -n "$cardsim" ] && kill "$cardsim" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
bin="$root/opt/quorlan"
if "$bin/quorlan-cardsim" status >/dev/null 2>&1; then
  echo "a virtual card is already served on this machine; stop it first" >&2
  exit 1
fi
"$bin/quorlan-cardsim" >/dev/null 2>&1 &
cardsim=$!
for _ in $(seq 1 100); do "$bin/quorlan-cardsim" status >/dev/null 2>&1 && break; sleep 0.1; done
# The first start in the new program folder runs the first-run setup (a search of the drive).
QT_QPA_PLATFORM=offscreen "$bin/quorlan" >/dev/null 2>&1 &
station=$!
for _ in $(seq 1 600); do
  if [ -f "$bin/default.cfg" ] && "$bin/quorlan-cardsim" status --json 2>/dev/null | grep -q '"held": true'; then
    break
  fi
  kill -0 "$station" 2>/dev/null || { echo "the installed station ended at start-up" >&2; exit 1; }
  sleep 0.1
done
"$bin/quorlan-cardsim" status --json | grep -q '"held": true' || { echo "the installed station did not open the virtual card" >&2; exit 1; }
[ -f "$bin/CONTROL.DAT" ] && [ -f "$bin/default.cfg" ] || { echo "the installed station wrote no settings" >&2; exit 1; }
echo "installed station: opened the virtual card and wrote CONTROL.DAT and default.cfg in $bin"
echo "package test: passed"
