#!/usr/bin/env bash
# The manual page and the bash completion keep up with pelmore-cli: every
# command, option and exit code its --help names is in the page, every command
# and option in the completion; and the completion offers what it should.
#   cli_docs_test.sh SOURCE_DIR PELMORE_CLI
set -euo pipefail
source=$1 cli=$2
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

page=$source/dist/man/pelmore-cli.1
completion=$source/dist/completion/pelmore-cli
"$cli" --help >"$work/help"
MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$work/man"

# Commands: the indented names in the Commands part of --help.
mapfile -t commands < <(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)\( .*\)\?$/\1/p' "$work/help")
((${#commands[@]} >= 10)) || fail "found only ${#commands[@]} commands in pelmore-cli --help"
# Options: from --help and from each command's own --help where it has one.
cat "$work/help" >"$work/allhelp"
for c in "${commands[@]}"; do
  "$cli" "$c" --help >>"$work/allhelp" 2>/dev/null || true
done
mapfile -t options < <(grep -oE '(^|[][ |,(])--?[a-z][a-z0-9-]*' "$work/allhelp" | sed 's/^[][ |,(]//' | sort -u)
mapfile -t codes < <(sed -n '/Exit codes/,$p' "$work/help" | grep -oE '\b[0-9]{1,3} [a-zA-Z]' | cut -d' ' -f1 | sort -u)
((${#codes[@]} >= 5)) || fail "found only ${#codes[@]} exit codes in pelmore-cli --help"

for c in "${commands[@]}"; do
  grep -qE "^ {7}$c( |$)" "$work/man" || fail "pelmore-cli.1 does not describe the command '$c'"
  grep -qE "(commands=\"| )$c( |\")" "$completion" || fail "the completion does not offer the command '$c'"
done
for o in "${options[@]}"; do
  grep -qF -- "$o" "$work/man" || fail "pelmore-cli.1 does not describe the option '$o'"
  grep -qE -- "(\"| |^ *)$o( |\"|\))" "$completion" || fail "the completion does not know the option '$o'"
done
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/man" >"$work/exit"
for code in "${codes[@]}"; do
  grep -qE "^ {7}([0-9]+, )*$code\b" "$work/exit" || fail "pelmore-cli.1 does not explain exit code $code"
done
# The header line of every listing, as the page names the columns: in order,
# the explanations in brackets left out.
sed 's/([^()]*)//g' "$work/man" | tr -s ' ,\n' ' ' >"$work/columns"
if command -v mkfs.fat >/dev/null; then
  mkfs.fat -C "$work/card.img" 1024 >/dev/null
  for listing in devices drives "info 0" "ls 0 /" "find-lost 0" "find 0 x" "find-drives 0 --end 10"; do
    # shellcheck disable=SC2086
    header=$("$cli" --images-only --image "$work/card.img" $listing 2>/dev/null | head -1 | tr '\t' ' ')
    [ -n "$header" ] || { fail "pelmore-cli $listing printed no header"; continue; }
    grep -qF -- " $header " "$work/columns" || fail "pelmore-cli.1 does not name the columns of $listing: $header"
  done
else
  echo "note: mkfs.fat missing: the listing columns were not compared"
fi

# ---- the completion at work
mkdir -p "$work/disks/cards"
touch "$work/disks/card.img" "$work/disks/camera.bin" "$work/disks/other.img"
complete_line() {  # words of the line, the last one being completed
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _pelmore_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}
check() {  # expected words (one string), then the line
  local want=$1
  shift
  local got
  got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', expected '$want'"
}
check "$(printf '%s\n' "${commands[@]}" | sort | tr '\n' ' ' | sed 's/ $//')" pelmore-cli ""
check "--image --images-only" pelmore-cli --im
check "$work/disks/camera.bin $work/disks/card.img $work/disks/cards" pelmore-cli --image "$work/disks/ca"
check "$work/disks/card.img $work/disks/cards" pelmore-cli --images-only --image x.img --image "$work/disks/car"
check "--deleted" pelmore-cli --image x.img ls 0 / --del
check "all ask" pelmore-cli save 0 / --to out --overwrite a
check "abort ask" pelmore-cli find-drives 0 --on-read-error a
check "find find-drives find-lost" pelmore-cli find-drives 0 "then" fin
check "--no-files" pelmore-cli find-drives 0 "then" find-lost 3 --no
check "$work/disks/cards" pelmore-cli save 0 / --to "$work/disks/c"

if ((failures)); then
  echo "$failures documentation check(s) failed" >&2
  exit 1
fi
echo "manual page and completion cover ${#commands[@]} commands, ${#options[@]} options, ${#codes[@]} exit codes"
