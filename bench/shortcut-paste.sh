#!/usr/bin/env bash
# shortcut-paste.sh QUILLET LINE_EDIT_HELPER — time from a press of Ctrl+Alt+V (xdotool) until
# the latest clip has arrived in a Qt line edit, for BENCH_PRESSES presses (default 40). Run
# inside a private X server:
#   scripts/with-xvfb bash bench/shortcut-paste.sh build/app/shell/quillet \
#     build/tests/platform/linux/quillet_line_edit_helper
# Then the same for `quillet open 'tolva://paste-latest'` (a client process per paste).
# Prints "name value unit" lines; the figures include the 60 ms pause before the keystroke.
# With BENCH_COPYQ=1 it then times CopyQ's nearest action the same way: `copyq select 0; copyq
# paste` (two client runs) until the text has arrived.
set -euo pipefail
QUILLET=$1
EDIT=$2
PRESSES=${BENCH_PRESSES:-40}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export HOME=$ROOT/home XDG_DATA_HOME=$ROOT/data XDG_CONFIG_HOME=$ROOT/config
export XDG_CACHE_HOME=$ROOT/cache XDG_RUNTIME_DIR=$ROOT/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# wait_for SECONDS COMMAND... — polls every 5 ms.
wait_for() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || { echo "timed out: $*" >&2; exit 1; }
    sleep 0.005
  done
}

"$QUILLET" >"$ROOT/quillet.log" 2>&1 &
PIDS+=($!)
wait_for 20 grep -q "Started; history in" "$ROOT/quillet.log"
printf 'x' >"$ROOT/clip"
xclip -quiet -selection clipboard -t UTF8_STRING -i "$ROOT/clip" >/dev/null 2>&1 &
PIDS+=($!)
recorded() { [ "$("$QUILLET" count)" = 1 ]; }
wait_for 10 recorded

"$EDIT" >"$ROOT/edit.log" 2>&1 &
PIDS+=($!)
wait_for 10 grep -q "^window " "$ROOT/edit.log"
window=$(sed -n 's/^window //p' "$ROOT/edit.log" | head -n1)
focused() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
  timeout 2 xdotool windowactivate "$window" >/dev/null 2>&1 || true
  return 1
}
wait_for 10 focused

lines() { grep -c '^text ' "$ROOT/edit.log" || true; }
more_lines() { [ "$(lines)" -gt "$1" ]; }
# measure NAME COMMAND... — runs COMMAND PRESSES times, each until the field changed.
measure() {
  local name=$1 before start
  shift
  local samples=()
  for ((i = 1; i <= PRESSES; i++)); do
    before=$(lines)
    start=$(date +%s%N)
    "$@"
    wait_for 5 more_lines "$before"
    samples+=($((($(date +%s%N) - start) / 1000000)))
    sleep 0.1
  done
  local sorted
  sorted=($(printf '%s\n' "${samples[@]}" | sort -n))
  local n=${#sorted[@]}
  echo "$name.median ${sorted[$((n / 2))]} ms"
  echo "$name.p95 ${sorted[$(((n * 95 + 99) / 100 - 1))]} ms"
  echo "$name.max ${sorted[$((n - 1))]} ms"
}
measure quillet.shortcut_to_text xdotool key ctrl+alt+v
# The same paste through a link: a `quillet open` client started each time hands it over.
measure quillet.link_to_text "$QUILLET" open 'tolva://paste-latest'
echo "quillet.history_rows_after $("$QUILLET" count) rows"

if [ "${BENCH_COPYQ:-0}" = 1 ]; then
  kill "${PIDS[0]}"
  export XDG_CONFIG_HOME=$ROOT/copyq-config XDG_DATA_HOME=$ROOT/copyq-data
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  copyq >"$ROOT/copyq.log" 2>&1 &
  PIDS+=($!)
  copyq_up() { copyq count; }
  wait_for 20 copyq_up
  copyq add x >/dev/null
  wait_for 10 focused
  copyq_paste() { copyq select 0 >/dev/null && copyq paste >/dev/null; }
  measure copyq.select_paste_to_text copyq_paste
fi
