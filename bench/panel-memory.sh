#!/usr/bin/env bash
# panel-memory.sh QUILLET MAKE_HISTORY — the program's resident memory around the panel, on an
# empty history and on generated histories of BENCH_PANEL_SIZES clips (default "0 100000"):
#   idle    — 10 s after start, the panel built and never shown;
#   shown   — 1 s after Super+Shift+V opened the panel;
#   hidden  — 3 s after Escape closed it again;
#   idle2   — another 10 s later.
# Each as VmRSS from /proc/PID/status, with the anonymous part (RssAnon) beside it. Run inside a
# private X server:
#   scripts/with-xvfb bash bench/panel-memory.sh build/app/shell/quillet \
#     build/bench/quillet_make_history
# Prints "name value unit" lines.
set -euo pipefail
QUILLET=$1
MAKE_HISTORY=$2
SIZES=${BENCH_PANEL_SIZES:-0 100000}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

report() {
  local name=$1 pid=$2
  echo "$name $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status") KiB (anonymous $(awk '/^RssAnon/ {print $2}' "/proc/$pid/status") KiB)"
}

panel_viewable() { xdotool search --onlyvisible --class Quillet >/dev/null; }
panel_gone() { ! panel_viewable; }

for size in $SIZES; do
  private_session "quillet-$size"
  if [ "$size" -gt 0 ]; then
    "$MAKE_HISTORY" "$XDG_DATA_HOME/Tolva/clips.sqlite" "$size" >/dev/null
  fi
  QUILLET_REDUCE_MOTION=1 "$QUILLET" >"$ROOT/quillet.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_for 60 grep -q "Started; history in" "$ROOT/quillet.log"
  sleep 10
  report "panel.memory.$size.idle" "$pid"
  xdotool key super+shift+v
  wait_for 10 panel_viewable
  sleep 1
  report "panel.memory.$size.shown" "$pid"
  xdotool key Escape
  wait_for 10 panel_gone
  sleep 3
  report "panel.memory.$size.hidden" "$pid"
  sleep 10
  report "panel.memory.$size.idle2" "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
