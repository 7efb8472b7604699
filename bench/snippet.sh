#!/usr/bin/env bash
# snippet.sh QUILLET LINE_EDIT_HELPER — snippet keywords, run inside a private X server:
#   scripts/with-xvfb bash bench/snippet.sh build/app/shell/quillet \
#     build/tests/platform/linux/quillet_line_edit_helper
# Prints "name value unit" lines:
#  - snippet.last_key_to_text: from the press of the keyword's last key (xdotool) until the Qt
#    line edit shows the clip's text in place of the keyword, BENCH_PRESSES times (default 30);
#    with the accessibility bus running and the field publishing its tree, so the password-field
#    check asks the field's application as on a desktop;
#  - snippet.listener_cpu_per_10k_keys: processor time of the program while xdotool types 10,000
#    keys, with the key listener on (a keyword exists) and off (expandSnippets=false);
#  - snippet.idle.cpu / snippet.idle.rss: the program idle for BENCH_IDLE_SECONDS (default 60)
#    with the listener on and off.
set -euo pipefail
QUILLET=$1
EDIT=$2
PRESSES=${BENCH_PRESSES:-30}
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-60}
KEYS=10000

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

private_session
mkdir -p "$XDG_CONFIG_HOME/Tolva"

# The desktop's accessibility bus.
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$ROOT/dbus.address" &
PIDS+=($!)
wait_for 10 test -s "$ROOT/dbus.address"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$ROOT/dbus.address")
export DBUS_SESSION_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$ROOT/atspi.log" 2>&1 &
PIDS+=($!)
has_bus() { xprop -root AT_SPI_BUS | grep -q 'unix:'; }
wait_for 10 has_bus

APP_PID=
start_app() {
  "$QUILLET" >"$ROOT/quillet.log" 2>&1 &
  APP_PID=$!
  wait_for 20 grep -q "Started; history in" "$ROOT/quillet.log"
}
stop_app() {
  kill "$APP_PID"
  wait "$APP_PID" || true
}
settings() { printf '[General]\n%s\n' "$@" >"$XDG_CONFIG_HOME/Tolva/Quillet.conf"; }

# A clip with the keyword ;sig, set in the history file while the program is stopped.
SNIPPET="Kind regards, Ada"
start_app
printf '%s' "$SNIPPET" >"$ROOT/clip"
xclip -quiet -selection clipboard -t UTF8_STRING -i "$ROOT/clip" >/dev/null 2>&1 &
PIDS+=($!)
recorded() { [ "$("$QUILLET" count)" = 1 ]; }
wait_for 10 recorded
stop_app
python3 - "$XDG_DATA_HOME/Tolva/clips.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
with db:
    db.execute("UPDATE clip SET keyword = ';sig'")
PY

listening() { grep -q "Listening to the keyboard" "$ROOT/quillet.log"; }

settings "expandSnippets=true"
start_app
wait_for 10 listening

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$EDIT" >"$ROOT/edit.log" 2>&1 &
EDIT_PID=$!
PIDS+=($EDIT_PID)
wait_for 10 grep -q "^window " "$ROOT/edit.log"
window=$(sed -n 's/^window //p' "$ROOT/edit.log" | head -n1)
wait_for 10 focus_window "$window"

field_is() { [ "$(sed -n 's/^text //p' "$ROOT/edit.log" | tail -n1)" = "$1" ]; }
expansions() { grep -c "Expanded a snippet keyword" "$ROOT/quillet.log" || true; }
more_expansions() { [ "$(expansions)" -gt "$1" ]; }

samples=()
for ((i = 1; i <= PRESSES; i++)); do
  xdotool key ctrl+a BackSpace
  wait_for 5 field_is ""
  xdotool type ";si"
  wait_for 5 field_is ";si"
  before=$(expansions)
  start=$(date +%s%N)
  xdotool key g
  wait_for 5 field_is "$SNIPPET"
  samples+=($((($(date +%s%N) - start) / 1000000)))
  # The clipboard is put back before the next one.
  wait_for 5 more_expansions "$before"
  sleep 0.4
done
report_times snippet.last_key_to_text "${samples[@]}"
echo "snippet.history_rows_after $("$QUILLET" count) rows"
kill "$EDIT_PID"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
# Lower-case words and spaces: no keyword among them, no field to receive them.
text=$(awk -v n="$KEYS" 'BEGIN { s = "the quick brown fox jumps over a lazy dog "
  while (length(t) < n) t = t s
  print substr(t, 1, n) }')

# measure_run LABEL — typing cost, then idle cost and memory, of the running program.
measure_run() {
  local before after
  sleep 2
  before=$(cpu_ticks "$APP_PID")
  xdotool type --delay 1 "$text"
  sleep 1
  after=$(cpu_ticks "$APP_PID")
  echo "snippet.listener_cpu_per_10k_keys.$1 $(((after - before) * 1000 / hz)) ms"
  before=$(cpu_ticks "$APP_PID")
  sleep "$IDLE_SECONDS"
  after=$(cpu_ticks "$APP_PID")
  echo "snippet.idle.cpu.$1 $(awk -v t=$((after - before)) -v hz="$hz" -v s="$IDLE_SECONDS" \
    'BEGIN {printf "%.3f", 100 * t / hz / s}') % of one core over ${IDLE_SECONDS} s"
  echo "snippet.idle.rss.$1 $(rss_kib "$APP_PID") KiB"
}

measure_run listener_on
stop_app
settings "expandSnippets=false"
start_app
if listening; then echo "the listener runs although snippets are off" >&2; exit 1; fi
measure_run listener_off
stop_app
