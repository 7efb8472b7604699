#!/usr/bin/env bash
# stack-advance.sh QUILLET LINE_EDIT_HELPER — one-by-one pasting: time from a press of Ctrl+V
# (xdotool) until the next stacked clip has arrived in a Qt line edit, over a stack of
# BENCH_PRESSES clips (default 40); then the same press with no stack running (the field pastes
# on its own), as the baseline. Run inside a private X server:
#   scripts/with-xvfb bash bench/stack-advance.sh build/app/shell/quillet \
#     build/tests/platform/linux/quillet_line_edit_helper
# Prints "name value unit" lines. CopyQ has no one-by-one paste, so there is nothing to compare.
set -euo pipefail
QUILLET=$1
EDIT=$2
PRESSES=${BENCH_PRESSES:-40}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

private_session

"$QUILLET" >"$ROOT/quillet.log" 2>&1 &
PIDS+=($!)
wait_for 20 grep -q "Started; history in" "$ROOT/quillet.log"
recorded() { [ "$("$QUILLET" count)" = "$1" ]; }
for ((i = 1; i <= PRESSES; i++)); do
  printf 'c%d ' "$i" >"$ROOT/clip"
  xclip -selection clipboard -t UTF8_STRING -i "$ROOT/clip" >/dev/null 2>&1
  wait_for 10 recorded "$i"
done

"$EDIT" >"$ROOT/edit.log" 2>&1 &
PIDS+=($!)
wait_for 10 grep -q "^window " "$ROOT/edit.log"
window=$(sed -n 's/^window //p' "$ROOT/edit.log" | head -n1)
wait_for 10 focus_window "$window"

lines() { grep -c '^text ' "$ROOT/edit.log" || true; }
more_lines() { [ "$(lines)" -gt "$1" ]; }

"$QUILLET" stack $(seq "$PRESSES" -1 1) >/dev/null
wait_for 10 grep -q "Paste stack of $PRESSES clips started" "$ROOT/quillet.log"
measure quillet.stack_ctrl_v_to_next_clip "$PRESSES" lines xdotool key ctrl+v
wait_for 5 grep -q "Paste stack finished" "$ROOT/quillet.log"
expected=$(seq 1 "$PRESSES" | sed 's/^/c/; s/$/ /' | tr -d '\n')
actual=$(sed -n 's/^text //p' "$ROOT/edit.log" | tail -n1)
[ "$actual" = "${expected% }" ] || [ "$actual" = "$expected" ] \
  || { echo "the field holds '$actual', not the stack in order" >&2; exit 1; }
measure baseline.ctrl_v_without_stack "$PRESSES" lines xdotool key ctrl+v
echo "quillet.history_rows_after $("$QUILLET" count) rows"
