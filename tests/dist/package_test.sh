#!/usr/bin/env bash
# Builds the Debian package of a complete build and checks it: the files are
# those of the install check under /usr, the dependencies were computed and
# can be met here, and it installs into and removes from an empty dpkg root
# without leaving a file behind.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$2
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -f "$build"/pelmore_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$build"/pelmore_*.deb)
if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made no single package" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# ---- contents
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | grep -v '^share/doc/pelmore/help/' |
  sort >"$work/got"
grep -v '^#' "$source/dist/installed-files.txt" | sort >"$work/want"
diff -u "$work/want" "$work/got" >&2 || fail "package files differ from dist/installed-files.txt (- expected, + packaged)"
if [ -d "$source/docs/help" ]; then
  want_help=$(cd "$source/docs/help" && find . -type f | wc -l)
  got_help=$(dpkg-deb -c "$deb" | grep -c '^-.*\./usr/share/doc/pelmore/help/' || true)
  [ "$want_help" = "$got_help" ] || fail "package holds $got_help help files, docs/help $want_help"
fi
dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . >&2 && fail "package files not owned by root"

# ---- dependencies: computed from the programs, and met on this machine
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib"
done
if command -v apt-get >/dev/null; then
  apt-get install -s -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot meet the dependencies"; }
fi

# ---- install and remove in an empty dpkg root (dependencies are not there)
r=$work/root
mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers"
touch "$r/var/lib/dpkg/status"
dpkg --root="$r" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg --root="$r" -s pelmore 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "dpkg does not show the package installed"
"$r/usr/bin/pelmore-cli" --version >/dev/null || fail "the packaged pelmore-cli does not run"
dpkg --root="$r" -r pelmore >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
left=$(find "$r" -mindepth 1 -path "$r/var" -prune -o -print)
[ -z "$left" ] || fail "dpkg -r left: $left"

if ((failures)); then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
