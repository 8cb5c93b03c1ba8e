#!/usr/bin/env bash
# Builds the Debian package and installs it on this machine with dpkg (run as root; the package
# is purged again at the end). Checks its file list, lintian, and the installed layout:
#   - every file under /opt/quorlan is root's and writable by nobody else;
#   - an operator of the group `quorlan` cannot replace the card library or a program;
#   - a link an operator plants in the settings folder before a reinstall leaves its target as it is;
#   - an upgrade from the package of the earlier layout (settings in /opt/quorlan) moves the
#     operator's default.cfg to /var/opt/quorlan with its edited value;
#   - the installed station starts as an operator on the virtual card (quorlan-virtual).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh installs the package: run it as root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' quorlan 2>/dev/null | grep -q installed; then
  echo "a quorlan package is installed on this machine already; remove it first" >&2
  exit 1
fi
deb=$(scripts/package.sh | tail -1)
echo "package: $deb"
prog=/opt/quorlan
settings=/var/opt/quorlan
operator=quorlan-pkgtest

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

scratch=$(mktemp -d)
created_user=""
station=""
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null || true
  if [ -n "$created_user" ]; then
    runuser -u "$operator" -- "$prog/quorlan-cardsim" stop >/dev/null 2>&1 || true
    pkill -u "$operator" -x quorlan-cardsim 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  dpkg --purge quorlan >/dev/null 2>&1 || true
  [ -n "$created_user" ] && userdel -r "$operator" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# An operator: an ordinary user in the group the package makes.
if ! getent group quorlan >/dev/null; then addgroup --system quorlan >/dev/null; fi
if ! id "$operator" >/dev/null 2>&1; then
  useradd -m -G quorlan "$operator"
  created_user=1
fi
as_operator() { runuser -u "$operator" -g quorlan -G quorlan -- "$@"; }

# The package of the earlier layout: this package with the earlier maintainer scripts, which left
# the program folder to the group and the settings in it.
old="$scratch/old"
dpkg-deb -R "$deb" "$old"
git show main:packaging/postinst >/dev/null 2>&1 || fail "no earlier packaging on branch main"
git show main:packaging/postinst > "$old/DEBIAN/postinst"
git show main:packaging/postrm > "$old/DEBIAN/postrm"
sed -i 's/^Version: .*/Version: 0.0.1/' "$old/DEBIAN/control"
dpkg-deb -b --root-owner-group "$old" "$scratch/quorlan-old.deb" >/dev/null
dpkg -i "$scratch/quorlan-old.deb" >/dev/null
[ "$(stat -c %a "$prog")" = 2775 ] || fail "the earlier package did not leave $prog to the group"

# What the earlier station left there: an edited default.cfg, a service record, and a link an
# operator planted to have root's postinst change its target.
printf 'M1 Scale=40640\r\nCut Speed=33\r\n' > "$prog/default.cfg"
chgrp quorlan "$prog/default.cfg"; chmod 0664 "$prog/default.cfg"
printf 'Serial #:7\r\n' > "$prog/SERIAL7.TXT"
victim="$scratch/victim"
echo precious > "$victim"; chmod 0600 "$victim"
chmod 0755 "$scratch"
as_operator ln -s "$victim" "$prog/jog.pos"
victim_before=$(stat -c '%U:%G %a %s' "$victim")

dpkg -i "$deb" >/dev/null
echo "upgrade from the earlier layout: installed"
grep -q $'^Cut Speed=33\r$' "$settings/default.cfg" || fail "the edited default.cfg did not move to $settings"
[ ! -e "$prog/default.cfg" ] || fail "default.cfg is still in $prog"
[ -f "$settings/SERIAL7.TXT" ] || fail "the service record did not move"
[ "$(stat -c '%U:%G %a' "$settings/default.cfg")" = "root:quorlan 660" ] || fail "default.cfg is $(stat -c '%U:%G %a' "$settings/default.cfg")"
[ "$(stat -c '%U:%G %a' "$settings")" = "root:quorlan 2770" ] || fail "$settings is $(stat -c '%U:%G %a' "$settings")"
[ "$(stat -c '%U:%G %a' "$prog/CONTROL.DAT")" = "root:quorlan 640" ] || fail "CONTROL.DAT is $(stat -c '%U:%G %a' "$prog/CONTROL.DAT")"
[ "$(stat -c '%U:%G %a %s' "$victim")" = "$victim_before" ] && [ "$(cat "$victim")" = precious ] ||
  fail "the target of the link planted in $prog was changed"
echo "upgrade: default.cfg moved with its edited value, CONTROL.DAT root:quorlan 0640, the planted link's target untouched"

# The program folder: root's, writable by nobody else.
bad=$(find "$prog" \( ! -user root -o ! -group root -a ! -name CONTROL.DAT -o -perm /022 \) -print)
[ -z "$bad" ] || fail "not root's alone, or writable by others: $bad"
echo "program folder: every file root's, none writable by group or others"

# An operator of the group cannot replace the library or a program, nor add one.
for attempt in "cp /bin/true $prog/libquorlanpnp.so" "mv $prog/quorlan $prog/quorlan.old" \
               "rm -f $prog/quorlan-passwd" "ln -s /bin/true $prog/quorlanx" \
               "cp /bin/true $prog/quorlan-cardsim"; do
  if as_operator sh -c "$attempt" 2>/dev/null; then fail "an operator could: $attempt"; fi
done
as_operator sh -c "cat $prog/CONTROL.DAT >/dev/null" || fail "an operator cannot read CONTROL.DAT"
if as_operator sh -c "echo x >> $prog/CONTROL.DAT" 2>/dev/null; then fail "an operator could write CONTROL.DAT"; fi
as_operator sh -c "echo 1 > $settings/probe && rm $settings/probe" || fail "an operator cannot write $settings"
echo "operator: cannot replace the library, a program or CONTROL.DAT; can write $settings"

# A link planted in the settings folder before a reinstall: its target stays as it was.
as_operator ln -s "$victim" "$settings/cfgsetup.dat"
as_operator ln -s "$victim" "$settings/jog.pos"
dpkg -i "$deb" >/dev/null
[ "$(stat -c '%U:%G %a %s' "$victim")" = "$victim_before" ] && [ "$(cat "$victim")" = precious ] ||
  fail "a reinstall changed the target of a link planted in $settings"
grep -q $'^Cut Speed=33\r$' "$settings/default.cfg" || fail "a reinstall lost the edited default.cfg"
rm -f "$settings/cfgsetup.dat" "$settings/jog.pos"
echo "reinstall: links planted in $settings left their target untouched; settings kept"

# The installed station as an operator, on the virtual card.
as_operator env QT_QPA_PLATFORM=offscreen HOME="/home/$operator" "$prog/quorlan-virtual" >/dev/null 2>&1 &
station=$!
held=""
for _ in $(seq 1 600); do
  if as_operator "$prog/quorlan-cardsim" status --json 2>/dev/null | grep -q '"held": true'; then
    held=1
    break
  fi
  kill -0 "$station" 2>/dev/null || fail "the installed station ended at start-up"
  sleep 0.1
done
[ -n "$held" ] || fail "the installed station did not open the virtual card"
grep -q $'^Cut Speed=33\r$' "$settings/default.cfg" || fail "the station lost the edited default.cfg"
[ "$(stat -c '%U:%G %a' "$prog/CONTROL.DAT")" = "root:quorlan 640" ] || fail "the station changed CONTROL.DAT"
bad=$(find "$prog" \( ! -user root -o -perm /022 \) -print)
[ -z "$bad" ] || fail "the station wrote into $prog: $bad"
echo "installed station: started as an operator on the virtual card; settings kept, nothing written in $prog"
echo "package test: passed"
