#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or when
# code below src/ui includes a Qt header. Layers, lowest first:
#   foundation < platform < storage < fatfs < recovery < cli, ui
set -euo pipefail
cd "${1:-$(dirname "$0")/..}/src"

allowed() {  # the folders a layer may include from
  case "$1" in
    foundation) echo "foundation" ;;
    platform) echo "foundation platform" ;;
    storage) echo "foundation platform storage" ;;
    fatfs) echo "foundation platform storage fatfs" ;;
    recovery) echo "foundation platform storage fatfs recovery" ;;
    cli) echo "foundation platform storage fatfs recovery cli" ;;
    ui) echo "foundation platform storage fatfs recovery ui" ;;
  esac
}

bad=0
for layer in foundation platform storage fatfs recovery cli ui; do
  [ -d "$layer" ] || continue
  ok=" $(allowed "$layer") "
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z0-9_]*\)\/.*/\1/p' <<<"$text")
    [ -n "$target" ] || continue
    if [[ "$ok" != *" $target "* ]]; then
      echo "src/$file:$line: $layer includes from $target, a layer above or beside it: $text"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer")
  if [ "$layer" != ui ]; then
    if grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$layer"; then
      echo "src/$layer: Qt headers belong to src/ui only"
      bad=1
    fi
  fi
done
[ "$bad" -eq 0 ] && echo "layers: every include points down"
exit "$bad"
