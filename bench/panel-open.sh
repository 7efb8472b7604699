#!/usr/bin/env bash
# panel-open.sh QUILLET MAKE_HISTORY PROBE — time from the press of Super+Shift+V to the panel
# drawn with its first rows (PanelOpenProbe.cpp), on an empty history and on generated histories
# of BENCH_PANEL_SIZES clips (default "0 100000"), then the resident memory with the panel
# shown; with BENCH_COPYQ=1 (default) the same for CopyQ's `copyq show` with the same number of
# items, at most 10,000 (CopyQ keeps no more). Run inside a private X server:
#   scripts/with-xvfb bash bench/panel-open.sh build/app/shell/quillet \
#     build/bench/quillet_make_history build/bench/quillet_panel_open_probe
# BENCH_QUILLET=0 or BENCH_COPYQ=0 leaves one of the two out. Prints the probe's lines and
# "name value unit" lines.
set -euo pipefail
QUILLET=$1
MAKE_HISTORY=$2
PROBE=$3
SIZES=${BENCH_PANEL_SIZES:-0 100000}
RUNS=${BENCH_RUNS:-30}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The resident memory of a process and all its descendants, in KiB.
tree_rss() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Rows are in the upper left of both windows; an empty history shows its message anywhere.
band_for() { if [ "$1" = 0 ]; then echo 0,0,1,1; else echo 0.05,0.18,0.45,0.32; fi; }

for size in $SIZES; do
  [ "${BENCH_QUILLET:-1}" = 1 ] || break
  private_session "quillet-$size"
  if [ "$size" -gt 0 ]; then
    "$MAKE_HISTORY" "$XDG_DATA_HOME/Tolva/clips.sqlite" "$size"
  fi
  # The drawing itself, without the 0.14 s fade that follows it.
  QUILLET_REDUCE_MOTION=1 "$QUILLET" >"$ROOT/quillet.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_for 60 grep -q "Started; history in" "$ROOT/quillet.log"
  echo "quillet, $size clips:"
  "$PROBE" --class Quillet --open keys:super+shift+v --close keys:Escape --runs "$RUNS" \
    --band "$(band_for "$size")" | tee "$ROOT/probe.txt"
  echo "panel.open.quillet.$size.median $(sed -n 's/^median \([0-9.]*\) ms.*/\1/p' "$ROOT/probe.txt") ms"
  echo "panel.open.quillet.$size.p95 $(sed -n 's/.*p95 \([0-9.]*\) ms.*/\1/p' "$ROOT/probe.txt") ms"
  xdotool key super+shift+v
  sleep 1
  echo "panel.rss.quillet.$size $(tree_rss "$pid") KiB"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

if [ "${BENCH_COPYQ:-1}" = 1 ]; then
  for wanted in $SIZES; do
    size=$((wanted < 10000 ? wanted : 10000))
    [ "$size" = "$wanted" ] || [ "$wanted" -le 100000 ] || continue
    private_session "copyq-$size"
    copyq >"$ROOT/copyq.log" 2>&1 &
    pid=$!
    PIDS+=("$pid")
    wait_for 30 copyq count
    copyq config maxitems 10000 >/dev/null
    if [ "$size" -gt 0 ]; then
      # Texts like the generated history's, added in one script run, newest last.
      copyq eval "for (var i = 0; i < $size; ++i) add('Clip ' + i + ': meeting notes, a link https://example.org/' + i + ' and some words to search');" >/dev/null
      wait_for 300 test "$(copyq count)" = "$size"
    fi
    echo "copyq, $size items:"
    "$PROBE" --class copyq --open "run:copyq show" --close "run:copyq hide" --runs "$RUNS" \
      --band "$(band_for "$size")" | tee "$ROOT/probe.txt"
    echo "panel.open.copyq.$size.median $(sed -n 's/^median \([0-9.]*\) ms.*/\1/p' "$ROOT/probe.txt") ms"
    echo "panel.open.copyq.$size.p95 $(sed -n 's/.*p95 \([0-9.]*\) ms.*/\1/p' "$ROOT/probe.txt") ms"
    copyq show
    sleep 1
    echo "panel.rss.copyq.$size $(tree_rss "$pid") KiB"
    copyq exit >/dev/null 2>&1 || kill "$pid"
    wait "$pid" 2>/dev/null || true
  done
fi
