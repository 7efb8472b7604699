#!/usr/bin/env bash
# panel-frames.sh QUILLET MAKE_HISTORY — with the panel open on a generated history of
# BENCH_PANEL_SIZES clips (default "100000"): the time from each key press to the next frame
# drawn, while scrolling the list with Down (BENCH_ROWS presses, default 600: three pages of
# rows read as the list goes) and while typing a search; the program measures it itself when
# QUILLET_PANEL_FRAME_STATS is set and logs the figures when the panel closes. Also the
# processor time the program spent on each (user + system, from just before the panel opens
# until it has closed), which other programs sharing the processor sway less than latencies.
# BENCH_LOG_DIR, if set, keeps the program's log of each size there (e.g. with
# QSG_RENDER_TIMING=1 and QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true for each frame's
# polish, sync and render times). Run inside a private X server:
#   scripts/with-xvfb bash bench/panel-frames.sh build/app/shell/quillet \
#     build/bench/quillet_make_history
set -euo pipefail
QUILLET=$1
MAKE_HISTORY=$2
SIZES=${BENCH_PANEL_SIZES:-100000}
ROWS=${BENCH_ROWS:-600}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# cpu_ms PID — processor time the process has used so far, in milliseconds.
cpu_ms() {
  local stat ticks
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  ticks=$(awk '{print $12 + $13}' <<<"$stat")
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

for size in $SIZES; do
  private_session "$size"
  "$MAKE_HISTORY" "$XDG_DATA_HOME/Tolva/clips.sqlite" "$size"
  QUILLET_PANEL_FRAME_STATS=1 QUILLET_REDUCE_MOTION=1 "$QUILLET" >"$ROOT/quillet.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_for 60 grep -q "Started; history in" "$ROOT/quillet.log"

  cpu=$(cpu_ms "$pid")
  xdotool key super+shift+v
  sleep 1
  # shellcheck disable=SC2046
  xdotool key --delay 25 $(printf 'Down %.0s' $(seq "$ROWS"))
  sleep 0.5
  xdotool key Escape
  wait_for 10 grep -q "Key to frame" "$ROOT/quillet.log"
  echo "scrolling $ROWS rows, $size clips: $(grep "Key to frame" "$ROOT/quillet.log" | tail -n1 | sed 's/.*Key to frame: //'), processor $(($(cpu_ms "$pid") - cpu)) ms"

  sleep 0.5
  cpu=$(cpu_ms "$pid")
  xdotool key super+shift+v
  sleep 1
  xdotool type --delay 90 "meeting notes from last week"
  sleep 0.5
  xdotool key Escape
  wait_for 10 test "$(grep -c "Key to frame" "$ROOT/quillet.log")" -ge 2
  echo "typing a search, $size clips: $(grep "Key to frame" "$ROOT/quillet.log" | tail -n1 | sed 's/.*Key to frame: //'), processor $(($(cpu_ms "$pid") - cpu)) ms"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  if [ -n "${BENCH_LOG_DIR:-}" ]; then
    mkdir -p "$BENCH_LOG_DIR"
    cp "$ROOT/quillet.log" "$BENCH_LOG_DIR/quillet-$size.log"
  fi
done
