#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what arrives:
# the file list, the desktop entry, the AppStream metadata, the manual pages,
# the polkit action, the staged pelmore-cli, and that both programs' help
# lookup finds the pages from the installed layout and from the build tree
# whatever the current folder.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
root=$stage/usr
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
need() {
  command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (Debian package $2; tools/setup.sh installs it)" >&2; exit 1; }
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need xmllint libxml2-utils

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }

# ---- the file list
(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | grep -v '^share/doc/pelmore/help/' | sort) >"$work/got"
grep -v '^#' "$source/dist/installed-files.txt" | sort >"$work/want"
diff -u "$work/want" "$work/got" >&2 || fail "installed files differ from dist/installed-files.txt (- expected, + installed)"
if [ -d "$source/docs/help" ]; then
  diff -r "$source/docs/help" "$root/share/doc/pelmore/help" >&2 || fail "installed help pages differ from docs/help"
fi
for f in "$root"/bin/*; do
  [ -x "$f" ] || fail "${f#"$stage"} is not executable"
done
if find "$root/share" -type f -perm /111 | grep . >&2; then fail "data files installed executable"; fi

# ---- the staged command line runs from there
got_version=$("$root/bin/pelmore-cli" --version) || fail "staged pelmore-cli --version failed"
[ "$got_version" = "pelmore-cli $version" ] || fail "staged pelmore-cli --version says '$got_version'"

# ---- desktop entry and AppStream metadata
desktop=$root/share/applications/pelmore.desktop
desktop-file-validate "$desktop" >&2 || fail "desktop-file-validate"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -1)
[ -x "$root/bin/$exec_cmd" ] || fail "the desktop entry starts '$exec_cmd', which is not installed in bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon '$icon' is not installed"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || { fail "${png#"$root"/} is missing"; continue; }
  # Width and height: big-endian words at bytes 16 and 20 of a PNG.
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
  [ "$w x $h" = "$size x $size" ] || fail "${png#"$root"/} is $w x $h, not $size x $size"
done
metainfo=$root/share/metainfo/com.example.pelmore.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream release is not $version"
grep -q '<launchable type="desktop-id">pelmore.desktop</launchable>' "$metainfo" || fail "AppStream launchable"
while read -r shot; do
  [ -f "$source/docs/screens/$shot" ] || fail "AppStream screenshot $shot is not in docs/screens"
done < <(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")

# ---- manual pages: no warnings from the formatter
for page in "$root"/share/man/man1/*.1.gz; do
  if ! MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$work/man.err" || [ -s "$work/man.err" ]; then
    cat "$work/man.err" >&2
    fail "man --warnings ${page#"$root"/}"
  fi
  if command -v mandoc >/dev/null; then
    zcat "$page" | mandoc -T lint -W warning >&2 || fail "mandoc -T lint ${page#"$root"/}"
  fi
  zcat "$page" | grep -q '@[A-Z]*@' && fail "${page#"$root"/} keeps a placeholder"
done
zgrep -q '/usr/share/doc/pelmore/help/index.html' "$root/share/man/man1/pelmore-cli.1.gz" ||
  fail "pelmore-cli.1 does not name the installed help pages"

# ---- polkit action: valid, and naming the installed launcher
policy=$root/share/polkit-1/actions/com.example.pelmore.policy
dtd=/usr/share/polkit-1/policyconfig-1.dtd
if [ -f "$dtd" ]; then
  xmllint --nonet --dropdtd --noout --dtdvalid "$dtd" "$policy" 2>"$work/xml.err" ||
    { cat "$work/xml.err" >&2; fail "polkit action does not follow $dtd"; }
else
  xmllint --nonet --noout "$policy" || fail "polkit action is not well-formed"
fi
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/pelmore-pkexec</annotate>' "$policy" ||
  fail "the polkit action does not name /usr/bin/pelmore-pkexec"

# ---- help pages: found beside the program, never in the current folder
if [ -d "$source/docs/help" ]; then
  decoy=$work/decoy
  mkdir -p "$decoy/docs/help" "$decoy/help" "$decoy/share/doc/pelmore/help"
  for d in docs/help help share/doc/pelmore/help; do echo decoy >"$decoy/$d/index.html"; done
  check_help() {  # program, expected index
    local shown
    shown=$(cd "$decoy" && "$1" --help | grep -o '/[^[:space:]]*/index\.html' | tail -1)
    [ "$shown" = "$2" ] || fail "$1 --help names help pages '$shown', expected '$2'"
  }
  check_help "$root/bin/pelmore-cli" "$root/share/doc/pelmore/help/index.html"
  check_help "$(cd "$build" && pwd)/src/cli/pelmore-cli" "$(cd "$build" && pwd)/src/cli/help/index.html"
fi

if ((failures)); then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install checks passed: $(wc -l <"$work/got") files staged"
