#!/usr/bin/env bash
# The launcher with rights, both halves, with stand-ins for pkexec and the
# desktop program: what the user's half hands to pkexec, what the root half
# gives the program; then a real save by pelmore-cli as root for another user,
# whose files must belong to that user. Needs root (skipped otherwise: 77).
#   launcher_test.sh SOURCE_DIR PELMORE_CLI
set -euo pipefail
source=$1 cli=$2
[ "$(id -u)" = 0 ] || { echo "skipped: needs root to act as two users"; exit 77; }
command -v setpriv >/dev/null || { echo "skipped: setpriv is missing"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect() {  # file, line that it must hold
  grep -qxF -- "$2" "$1" || { fail "$(basename "$1") lacks '$2'"; sed 's/^/    /' "$1" >&2; }
}

# An unprivileged user with a home of its own.
user=65534
group=$(getent passwd "$user" | cut -d: -f4)
home=$(getent passwd "$user" | cut -d: -f6)

mkdir -p "$work/bin" "$work/fake" "$work/cwd/sub"
cp "$source/dist/pelmore-pkexec" "$work/bin/"
cat >"$work/bin/pelmore" <<'EOF'
#!/bin/sh
{
  echo "uid=$(id -u)"
  for v in DISPLAY XAUTHORITY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_CONFIG_HOME PELMORE_OWNER; do
    eval "echo $v=\${$v-unset}"
  done
  for a in "$@"; do echo "arg=$a"; done
} >"$PELMORE_TEST_OUT"
EOF
cat >"$work/fake/pkexec" <<'EOF'
#!/bin/sh
for a in "$@"; do echo "$a"; done >"$PELMORE_TEST_OUT"
EOF
chmod 755 "$work/bin/"* "$work/fake/pkexec"
touch "$work/cwd/sub/card.img" "$work/cwd/.Xauthority"
chmod 777 "$work/cwd"

# ---- the user's half: values become arguments, image names absolute
user_half() {  # output file, then environment assignments
  local out=$1
  shift
  (cd "$work/cwd" && setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -i PATH="$work/fake:/usr/bin:/bin" HOME="$work/cwd" PELMORE_TEST_OUT="$out" "$@" \
    "$work/bin/pelmore-pkexec" DEBUG sub/card.img missing.img)
}
: >"$work/x11.args" && chmod 666 "$work/x11.args"
user_half "$work/x11.args" DISPLAY=:7 WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=/run/user/65534
mapfile -t args <"$work/x11.args"
want=("$work/bin/pelmore-pkexec" --started-by-pkexec DISPLAY=:7 "XDG_CONFIG_HOME=$work/cwd/.config"
      "XAUTHORITY=$work/cwd/.Xauthority" -- DEBUG "$work/cwd/sub/card.img" missing.img)
[ "${args[*]}" = "${want[*]}" ] || fail "pkexec got: ${args[*]}; expected: ${want[*]}"

: >"$work/wl.args" && chmod 666 "$work/wl.args"
user_half "$work/wl.args" WAYLAND_DISPLAY=wayland-1 XDG_RUNTIME_DIR=/run/user/65534 XDG_CONFIG_HOME=/srv/conf
expect "$work/wl.args" "WAYLAND_DISPLAY=/run/user/65534/wayland-1"
expect "$work/wl.args" "XDG_CONFIG_HOME=/srv/conf"
grep -q '^DISPLAY=\|^XAUTHORITY=' "$work/wl.args" && fail "a display was passed that the user does not have"

# ---- the root half, as pkexec runs it: a clean environment and PKEXEC_UID
root_half() {  # output file, then the arguments the user's half passed
  local out=$1
  shift
  (cd / && env -i PATH=/usr/bin:/bin HOME=/root PKEXEC_UID="$user" PELMORE_TEST_OUT="$out" "$@")
}
root_half "$work/x11.run" "${args[@]}"
for line in uid=0 DISPLAY=:7 "XAUTHORITY=$work/cwd/.Xauthority" WAYLAND_DISPLAY=unset \
            "XDG_CONFIG_HOME=$work/cwd/.config" "PELMORE_OWNER=$user:$group" \
            arg=DEBUG "arg=$work/cwd/sub/card.img" arg=missing.img; do
  expect "$work/x11.run" "$line"
done
mapfile -t wl <"$work/wl.args"
root_half "$work/wl.run" "${wl[@]}"
for line in DISPLAY=unset WAYLAND_DISPLAY=/run/user/65534/wayland-1 QT_QPA_PLATFORM=wayland \
            XDG_CONFIG_HOME=/srv/conf; do
  expect "$work/wl.run" "$line"
done
# Without a settings folder of its own, the user's default one.
root_half "$work/plain.run" "$work/bin/pelmore-pkexec" --started-by-pkexec -- one
expect "$work/plain.run" "XDG_CONFIG_HOME=$home/.config"
expect "$work/plain.run" "arg=one"
# The root half refuses what it did not ask for, and to start outside pkexec.
if root_half "$work/bad.run" "$work/bin/pelmore-pkexec" --started-by-pkexec LD_PRELOAD=/x.so -- 2>/dev/null; then
  fail "the root half accepted LD_PRELOAD"
fi
if (env -i PATH=/usr/bin:/bin PELMORE_TEST_OUT="$work/nopk.run" "$work/bin/pelmore-pkexec" --started-by-pkexec -- 2>/dev/null); then
  fail "the root half ran without PKEXEC_UID"
fi
# Without pkexec, the user's half starts the program without rights.
mkdir "$work/nopk"
for tool in sh dirname readlink id; do ln -s "$(command -v "$tool")" "$work/nopk/"; done
: >"$work/nopkexec.run" && chmod 666 "$work/nopkexec.run"
(cd "$work/cwd" && setpriv --reuid="$user" --regid="$group" --clear-groups \
  env -i PATH="$work/nopk" HOME="$work/cwd" PELMORE_TEST_OUT="$work/nopkexec.run" "$work/bin/pelmore-pkexec" a.img)
expect "$work/nopkexec.run" "uid=$user"
expect "$work/nopkexec.run" "arg=a.img"

# ---- a save as root for that user: every file and folder is the user's
if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  img=$work/card.img
  mkfs.fat -C -n CARD "$img" 2048 >/dev/null
  printf 'one\n' >"$work/one.txt"
  mkdir -p "$work/tree/inner"
  printf 'two\n' >"$work/tree/inner/two.txt"
  mcopy -i "$img" "$work/one.txt" ::/ && mcopy -s -i "$img" "$work/tree" ::/
  mkdir "$work/out"
  PELMORE_OWNER="$user:$group" "$cli" --images-only --image "$img" save 0 / --to "$work/out" --overwrite no \
    >/dev/null || fail "pelmore-cli save as root failed"
  [ -f "$work/out/tree/inner/two.txt" ] || fail "the save wrote nothing"
  find "$work/out" -mindepth 1 \( ! -uid "$user" -o ! -gid "$group" \) -printf '%p %u:%g\n' >"$work/strays"
  [ -s "$work/strays" ] && fail "saved as root for $user:$group, but:$(printf '\n  %s' "$(cat "$work/strays")")"
  # Without the variable, root's saves stay root's.
  mkdir "$work/out2"
  "$cli" --images-only --image "$img" save 0 /one.txt --to "$work/out2" >/dev/null
  [ "$(stat -c %u "$work/out2/one.txt")" = 0 ] || fail "a save without PELMORE_OWNER was given away"
else
  echo "note: mkfs.fat or mcopy missing: the save as root was not tried"
fi

if ((failures)); then
  echo "$failures launcher check(s) failed" >&2
  exit 1
fi
echo "launcher checks passed"
