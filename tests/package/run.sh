#!/usr/bin/env bash
# The package proof: builds the Debian package, runs lintian on it, installs
# it with dpkg, sets up a door directory as an ordinary user of a group made
# for the test (brixo-sysop init), plays a visit there as that user, removes
# the package and checks that the door directory kept every file and byte.
#
# It installs and removes the package `brixo` on this machine, so it needs
# root (or sudo without a password) and dpkg, and refuses to run where a
# brixo package is installed already; then it says why and exits 77 (skipped).
# Every check runs and is reported; the exit status is 1 when any failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BRIXO_DEB_BUILD:-$root/build-deb}"

skip() {
  echo "package proof skipped: $*"
  exit 77
}
command -v dpkg >/dev/null || skip "dpkg is missing (not a Debian system)"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    exec sudo -n BRIXO_DEB_BUILD="$build" bash "$0" "$@"
  fi
  skip "installing a package needs root or sudo without a password"
fi
if dpkg-query -W -f='${db:Status-Status}' brixo 2>/dev/null | grep -qv '^not-installed$'; then
  skip "a brixo package is installed on this machine; the proof would replace and remove it"
fi
for tool in lintian dpkg-shlibdeps man groff setpriv useradd groupadd /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "package proof: $tool is missing (test.sh installs it)"
    exit 1
  fi
done

failed=0
pass() { echo "  ok    $*"; }
fail() {
  echo "  FAIL  $*"
  failed=$((failed + 1))
}
# check WHAT COMMAND...: runs the command, its output indented, and reports.
check() {
  local what="$1" out status=0
  shift
  out="$("$@" 2>&1)" || status=$?
  if [ "$status" -eq 0 ]; then pass "$what"; else fail "$what"; fi
  [ -z "$out" ] || printf '%s\n' "$out" | sed 's/^/        /'
  return "$status"
}

tmp="$(mktemp -d /tmp/brixo-package.XXXXXX)"
chmod 755 "$tmp"
name="brixo-proof-$$"
installed=0
cleanup() {
  [ "$installed" -eq 0 ] || dpkg -r brixo >/dev/null 2>&1
  userdel "$name" >/dev/null 2>&1
  groupdel "$name" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "package proof: building the package"
deb="$("$root/packaging/build-deb.sh" "$build" | tail -n 1)"
if [ ! -f "$deb" ]; then
  fail "the package builds"
  exit 1
fi
version="$(dpkg-deb -f "$deb" Version)"
pass "built $(basename "$deb")"

# lintian: an error fails the proof; warnings and notes are shown.
lint() {
  lintian --fail-on error --display-info --pedantic --show-overrides "$deb" 2>&1 |
    { grep -v '^running with root' || true; }
}
check "lintian reports no errors" lint

# Everything under /usr, no maintainer script: nothing that could touch a
# door directory.
outside() { ! dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/'; }
check "every file of the package is under /usr" outside
scripts() {
  ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm|config$'
}
check "the package has no maintainer scripts" scripts

# Installed as the package manager installs it; man pages and documents are
# included even where the machine's dpkg filters leave them out of packages.
install_deb() {
  dpkg --path-include='/usr/share/man/*/brixo*' --path-include='/usr/share/doc/brixo/*' -i "$deb"
}
if check "dpkg -i installs the package" install_deb; then installed=1; fi
present() {
  local f
  for f in /usr/games/brixo /usr/bin/brixo-sysop /usr/share/man/man6/brixo.6.gz \
           /usr/share/man/man8/brixo-sysop.8.gz /usr/share/brixo/brixoin.ans \
           /usr/share/brixo/brixoin.asc /usr/share/brixo/brplayer.doc \
           /usr/share/doc/brixo/copyright /usr/share/doc/brixo/changelog.gz \
           /usr/share/doc/brixo/changelog.Debian.gz /usr/share/doc/brixo/examples; do
    [ -e "$f" ] || { echo "$f is missing"; return 1; }
  done
}
check "the programs, data, man pages and documents are installed" present
said() {
  local want="$1" got
  shift
  got="$("$@" 2>&1)" || { echo "$* failed: $got"; return 1; }
  [ "$got" = "$want" ] || { echo "$* said \"$got\", not \"$want\""; return 1; }
}
check "brixo --version says brixo $version" said "brixo $version" /usr/games/brixo --version
check "brixo-sysop --version says brixo-sysop $version" \
  said "brixo-sysop $version" /usr/bin/brixo-sysop --version
check "man -w brixo brixo-sysop finds both pages" \
  said "$(printf '%s\n' /usr/share/man/man6/brixo.6.gz /usr/share/man/man8/brixo-sysop.8.gz)" \
  man -w brixo brixo-sysop
# groff's warnings are on standard error; a page must have none.
rendered() { ! zcat "$1" | groff -man -Tutf8 -ww -z 2>&1 | grep .; }
check "brixo(6) renders without a warning" rendered /usr/share/man/man6/brixo.6.gz
check "brixo-sysop(8) renders without a warning" rendered /usr/share/man/man8/brixo-sysop.8.gz
examples=/usr/share/doc/brixo/examples
parse() { sh -n "$examples/brixo-start.sh" && sh -n "$examples/magicka-brixo.sh"; }
check "the example start scripts parse" parse
if command -v systemd-analyze >/dev/null; then
  units() {
    local unit="brixo-nightly@$(systemd-escape --path /home/bbs/doors/brixo)"
    mkdir -p "$tmp/units"
    cp "$examples/brixo-nightly@.service" "$tmp/units/$unit.service"
    cp "$examples/brixo-nightly@.timer" "$tmp/units/$unit.timer"
    systemd-analyze verify --man=no "$tmp/units/$unit.service" "$tmp/units/$unit.timer"
  }
  check "systemd-analyze verify accepts the example service and timer" units
fi

# A user of a group of its own, as a BBS node runs: it makes the door
# directory and plays there.
if ! groupadd "$name" || ! useradd --system --no-create-home --home-dir /nonexistent \
     --gid "$name" --shell /usr/sbin/nologin "$name"; then
  fail "a test user and group are made"
  exit 1
fi
as_user() { setpriv --reuid="$name" --regid="$name" --init-groups "$@"; }
# init makes the door directory itself: it changes none it did not make.
door="$tmp/doors/brixo"
node="$tmp/node1"
install -d -o "$name" -g "$name" -m 755 "$tmp/doors" "$node"
install -o "$name" -g "$name" -m 644 "$root/demo/door.sys" "$node/door.sys"

if check "brixo-sysop init DIR --group GROUP, as the user" \
     as_user /usr/bin/brixo-sysop init "$door" --group "$name"; then
  made() {
    local f mode
    [ "$(stat -c '%a %G' "$door")" = "2770 $name" ] ||
      { echo "the directory is $(stat -c '%a %G' "$door"), not 2770 $name"; return 1; }
    for f in brixoin.ans brixoin.asc brplayer.doc; do
      cmp "/usr/share/brixo/$f" "$door/$f" || return 1
    done
    for f in "$door"/*; do
      # Nobody outside the group opens a data file (and so locks it); the
      # start script runs, and no node may change it.
      local want=660
      case "${f##*/}" in
        brixo-start.sh) want=755 ;;
        brixoin.ans|brixoin.asc|brplayer.doc) want=640 ;;
      esac
      mode="$(stat -c '%a %G' "$f")"
      [ "$mode" = "$want $name" ] || { echo "$f is $mode, not $want $name"; return 1; }
    done
    ls "$door" | grep -qix buser.dat || { echo "no player file"; return 1; }
    ls "$door" | grep -qix brixo.dat || { echo "no BRIXO.DAT"; return 1; }
  }
  check "the door directory holds the shipped files and the data files, for the group" made
  check "a visit as the user from that directory" \
    /usr/bin/python3 "$root/tests/package/visit.py" /usr/games/brixo "$door" "$node/door.sys" \
    "$name" "$name"
  # The example crontab line as installed, only its door directory this
  # one, run as cron runs it: silent, status 0.
  nightly() {
    local line out
    line="$(grep -v '^#' "$examples/brixo.crontab" | grep .)"
    line="${line//\/home\/bbs\/doors\/brixo/$door}"
    out="$(as_user env -i PATH=/usr/bin:/bin HOME=/ SHELL=/bin/sh \
             /bin/sh -c "${line#* * * * * }" 2>&1)" || { echo "status $?: $out"; return 1; }
    [ -z "$out" ] || { echo "it said: $out"; return 1; }
  }
  check "the example crontab line runs brixo-sysop nightly silently there" nightly
else
  fail "a visit as the user (no door directory to play in)"
fi

# The door directory as it stands: names, kinds, modes, owners, sizes, times
# and contents; the package's removal must leave all of it.
snapshot() {
  (cd "$door" && find . -printf '%p %y %m %u %g %s %T@ %l\n' | sort &&
     find . -type f -exec sha256sum {} + | sort -k 2)
}
before="$(snapshot)"
if check "dpkg -r brixo removes the package" dpkg -r brixo; then installed=0; fi
gone() {
  local f
  for f in /usr/games/brixo /usr/bin/brixo-sysop /usr/share/man/man6/brixo.6.gz \
           /usr/share/man/man8/brixo-sysop.8.gz /usr/share/brixo /usr/share/doc/brixo; do
    [ ! -e "$f" ] || { echo "$f is still there"; return 1; }
  done
  ! man -w brixo 2>/dev/null
}
check "the programs, man pages and documents are gone" gone
untouched() { diff <(printf '%s\n' "$before") <(snapshot); }
check "the door directory is untouched (same files, same bytes)" untouched

if [ "$failed" -gt 0 ]; then
  echo "package proof: $failed check(s) failed"
  exit 1
fi
echo "package proof: every check passed"
