#!/usr/bin/env bash
# shortcut-paste.sh QUILLET LINE_EDIT_HELPER — time from a press of Ctrl+Alt+V (xdotool) until
# the latest clip has arrived in the target, for BENCH_PRESSES presses (default 40) into each
# target: the tests' Qt line edit, a GTK entry (bench/gtk-entry.py, python3-gi) and
# xfce4-terminal (pasting with Ctrl+Shift+V into `cat`, its terminal without line buffering).
# Run inside a private X server:
#   scripts/with-xvfb bash bench/shortcut-paste.sh build/app/shell/quillet \
#     build/tests/platform/linux/quillet_line_edit_helper
# Then the same for `quillet open 'tolva://paste-latest'` (a client process per paste).
# Prints "name value unit" lines; the figures include the 60 ms pause before the keystroke.
# With BENCH_COPYQ=1 it then times CopyQ's nearest action into the same targets: `copyq select
# 0; copyq paste` (two client runs) until the text has arrived.
set -euo pipefail
QUILLET=$1
EDIT=$2
PRESSES=${BENCH_PRESSES:-40}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=bench/lib.sh
source "$HERE/lib.sh"

private_session

"$QUILLET" >"$ROOT/quillet.log" 2>&1 &
QUILLET_PID=$!
PIDS+=($QUILLET_PID)
wait_for 20 grep -q "Started; history in" "$ROOT/quillet.log"
printf 'x' >"$ROOT/clip"
xclip -quiet -selection clipboard -t UTF8_STRING -i "$ROOT/clip" >/dev/null 2>&1 &
PIDS+=($!)
recorded() { [ "$("$QUILLET" count)" = 1 ]; }
wait_for 10 recorded

# The targets. Each start_* leaves the target's window in WINDOW and how far it has got (a
# number that grows with every paste) in the function `progress`.
WINDOW=
TARGET_PID=
STARTS=0
focused() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$WINDOW" ] && return 0
  timeout 2 xdotool windowactivate "$WINDOW" >/dev/null 2>&1 || true
  return 1
}
start_field() { # LOG COMMAND... — a field that prints "window ID" and "text …" lines
  local log=$1.$((++STARTS))
  shift
  "$@" >"$log" 2>&1 &
  TARGET_PID=$!
  PIDS+=($TARGET_PID)
  wait_for 10 grep -q "^window " "$log"
  WINDOW=$(sed -n 's/^window //p' "$log" | head -n1)
  FIELD_LOG=$log
  progress() { grep -c '^text ' "$FIELD_LOG" || true; }
  wait_for 10 focused
}
start_qt() { start_field "$ROOT/qt.log" "$EDIT"; }
start_gtk() { start_field "$ROOT/gtk.log" /usr/bin/python3 "$HERE/gtk-entry.py"; }
start_terminal() {
  TERMINAL_OUT=$ROOT/terminal.out
  : >"$TERMINAL_OUT"
  rm -f "$TERMINAL_OUT.ready"
  xfce4-terminal --disable-server --title "bench terminal" \
    -x sh -c 'stty -icanon -echo; : >"$0.ready"; exec cat >"$0"' "$TERMINAL_OUT" >/dev/null 2>&1 &
  TARGET_PID=$!
  PIDS+=($TARGET_PID)
  terminal_active() {
    WINDOW=$(xdotool getactivewindow 2>/dev/null) || return 1
    xprop -id "$WINDOW" WM_CLASS | grep -q xfce4-terminal
  }
  wait_for 20 terminal_active
  wait_for 10 test -e "$TERMINAL_OUT.ready"
  progress() { stat -c %s "$TERMINAL_OUT"; }
}
stop_target() { kill "$TARGET_PID" 2>/dev/null || true; wait "$TARGET_PID" 2>/dev/null || true; }


for target in qt gtk terminal; do
  "start_$target"
  measure "quillet.shortcut_to_text.$target" "$PRESSES" progress xdotool key ctrl+alt+v
  stop_target
done

# The same paste through a link: a `quillet open` client started each time hands it over.
start_qt
measure quillet.link_to_text "$PRESSES" progress "$QUILLET" open 'tolva://paste-latest'
stop_target
echo "quillet.history_rows_after $("$QUILLET" count) rows"

if [ "${BENCH_COPYQ:-0}" = 1 ]; then
  kill "$QUILLET_PID"
  export XDG_CONFIG_HOME=$ROOT/copyq-config XDG_DATA_HOME=$ROOT/copyq-data
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  copyq >"$ROOT/copyq.log" 2>&1 &
  PIDS+=($!)
  copyq_up() { copyq count; }
  wait_for 20 copyq_up
  copyq add x >/dev/null
  copyq_paste() { copyq select 0 >/dev/null && copyq paste >/dev/null; }
  for target in qt gtk terminal; do
    "start_$target"
    # CopyQ pastes with one key chord for every window; a target that does not paste with it
    # is reported instead of timed.
    if (measure "copyq.select_paste_to_text.$target" "$PRESSES" progress copyq_paste) 2>"$ROOT/copyq-$target.err"; then
      :
    else
      echo "copyq.select_paste_to_text.$target none (nothing arrived: $(head -n1 "$ROOT/copyq-$target.err"))"
    fi
    stop_target
  done
fi
