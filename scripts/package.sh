#!/usr/bin/env bash
# Builds the Debian package quorlan_<version>_amd64.deb into build-pkg/ (release build, no tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
pkgs=(dpkg-dev fakeroot)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
build=${QUORLAN_PACKAGE_BUILD:-build-pkg}
# Hardened as Debian builds its own: fortified calls, stack protector, full RELRO.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLAN_TESTS=OFF -DQUORLAN_BENCH=OFF \
  -DQUORLAN_SETTINGS_FOLDER=/var/opt/quorlan \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/quorlan_*_amd64.deb
