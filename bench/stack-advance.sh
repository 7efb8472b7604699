#!/usr/bin/env bash
# stack-advance.sh QUILLET LINE_EDIT_HELPER — one-by-one pasting: time from a press of Ctrl+V
# (xdotool) until the next stacked clip has arrived in a Qt line edit, over a stack of
# BENCH_PRESSES clips (default 40); then the same press with no stack running (the field pastes
# on its own), as the baseline. Then the same two for Ctrl+Shift+V into xfce4-terminal, whose
# reader takes every byte as it comes. Run inside a private X server:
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

"$QUILLET" stack $(seq "$PRESSES" -1 1) >/dev/null
wait_for 10 grep -q "Paste stack of $PRESSES clips started" "$ROOT/quillet.log"
measure quillet.stack_ctrl_v_to_next_clip "$PRESSES" lines xdotool key ctrl+v
wait_for 5 grep -q "Paste stack finished" "$ROOT/quillet.log"
expected=$(seq 1 "$PRESSES" | sed 's/^/c/; s/$/ /' | tr -d '\n')
actual=$(sed -n 's/^text //p' "$ROOT/edit.log" | tail -n1)
[ "$actual" = "${expected% }" ] || [ "$actual" = "$expected" ] \
  || { echo "the field holds '$actual', not the stack in order" >&2; exit 1; }
measure baseline.ctrl_v_without_stack "$PRESSES" lines xdotool key ctrl+v

# A terminal: the stack advances on Ctrl+Shift+V, decided for the window at each press.
TERMINAL_OUT=$ROOT/terminal.out
printf 'stty -icanon -echo; : >"%s.ready"; exec cat >"%s"\n' "$TERMINAL_OUT" "$TERMINAL_OUT" \
  >"$ROOT/reader.sh"
xfce4-terminal --disable-server --title "bench terminal" -x sh "$ROOT/reader.sh" \
  >"$ROOT/terminal.log" 2>&1 &
PIDS+=($!)
terminal_focused() {
  xprop -id "$(xdotool getactivewindow 2>/dev/null)" WM_CLASS | grep -qi '"xfce4-terminal"'
}
wait_for 20 terminal_focused
wait_for 10 test -e "$TERMINAL_OUT.ready"
bytes() { stat -c %s "$TERMINAL_OUT"; }
# logged_twice TEXT — the program's log has TEXT on two lines.
logged_twice() { [ "$(grep -c "$1" "$ROOT/quillet.log")" = 2 ]; }
"$QUILLET" stack $(seq "$PRESSES" -1 1) >/dev/null
wait_for 10 logged_twice "Paste stack of $PRESSES clips started"
measure quillet.stack_ctrl_shift_v_to_next_clip_terminal "$PRESSES" bytes \
  xdotool key ctrl+shift+v
wait_for 5 logged_twice "Paste stack finished"
actual=$(cat "$TERMINAL_OUT")
[ "$actual" = "$expected" ] \
  || { echo "the terminal got '$actual', not the stack in order" >&2; exit 1; }
measure baseline.ctrl_shift_v_without_stack_terminal "$PRESSES" bytes xdotool key ctrl+shift+v
echo "quillet.history_rows_after $("$QUILLET" count) rows"
