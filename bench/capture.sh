#!/usr/bin/env bash
# capture.sh QUILLET [MAKE_HISTORY] — capture benchmarks of the running program, and the same
# storms, latency and memory for CopyQ. Run inside a private X server:
#   scripts/with-xvfb bash bench/capture.sh build/app/shell/quillet build/bench/quillet_make_history
# Environment: BENCH_ONLY="latency storms idle memory large copyq" picks parts (default: all;
# "pictures" alone runs only the large-picture part of "memory");
# BENCH_LATENCY_COPIES (50), BENCH_STORM_COPIES (200), BENCH_IDLE_SECONDS (60).
# Prints one "name value unit" line per figure (and notes on stderr).
set -euo pipefail
QUILLET=$1
MAKE_HISTORY=${2:-}
ONLY=${BENCH_ONLY:-latency storms idle memory large copyq}
LATENCY_COPIES=${BENCH_LATENCY_COPIES:-50}
STORM_COPIES=${BENCH_STORM_COPIES:-200}
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-60}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wants() { [[ " $ONLY " == *" $1 "* ]]; }
note() { echo "# $*" >&2; }
report() { echo "$1 $2 $3"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# fresh_home NAME — a new HOME and XDG folders for one program run.
fresh_home() {
  local home=$ROOT/$1
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
  export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Tolva" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # Unlimited history, so that no storm is trimmed.
  printf '[General]\nhistoryLimit=0\n' >"$XDG_CONFIG_HOME/Tolva/Quillet.conf"
}

APP_PID=
COUNT=()  # the command that prints the number of recorded copies

start_quillet() {
  unset QT_QPA_PLATFORM
  QT_LOGGING_RULES="app.tolva.Quillet.*.info=true" "$QUILLET" >"$HOME/quillet.log" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
  local deadline=$((SECONDS + 60))
  until grep -qs "Started; history in" "$HOME/quillet.log"; do
    [ "$SECONDS" -lt "$deadline" ] || { cat "$HOME/quillet.log" >&2; exit 1; }
    sleep 0.05
  done
  COUNT=("$QUILLET" count)
}

start_copyq() {
  copyq >"$HOME/copyq.log" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
  local deadline=$((SECONDS + 60))
  until copyq count >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || { cat "$HOME/copyq.log" >&2; exit 1; }
    sleep 0.1
  done
  copyq config maxitems 10000 >/dev/null
  COUNT=(copyq count)
}

stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}

recorded() { "${COUNT[@]}" 2>/dev/null || echo 0; }

# offer TEXT — a copy of TEXT by xclip, which serves it until another copy replaces it.
# Each xclip is remembered so that the last one, which nobody replaces, is ended at exit.
offer() {
  printf '%s' "$1" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  PIDS+=($!)
}

# wait_for_count N SECONDS — waits until at least N copies are recorded; prints the time.
wait_for_count() {
  local deadline=$((SECONDS + $2))
  while [ "$(recorded)" -lt "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}

percentile() { # P — of the numbers on stdin
  sort -n | awk -v p="$1" '{v[NR]=$1} END {i=int((NR*p+99)/100); if(i<1)i=1; print v[i]}'
}

# latency NAME — copy-to-row time of LATENCY_COPIES copies, median and p95 in ms.
latency() {
  local name=$1 base times=()
  base=$(recorded)
  for i in $(seq 1 "$LATENCY_COPIES"); do
    local start
    start=$(now_ms)
    offer "latency probe $i $RANDOM$RANDOM"
    wait_for_count $((base + i)) 20 || { note "$name: copy $i not recorded"; return; }
    times+=($(($(now_ms) - start)))
    sleep 0.3
  done
  report "$name.latency.median" "$(printf '%s\n' "${times[@]}" | percentile 50)" ms
  report "$name.latency.p95" "$(printf '%s\n' "${times[@]}" | percentile 95)" ms
}

# storm NAME INTERVAL_MS — STORM_COPIES distinct copies INTERVAL_MS apart; how many recorded.
storm() {
  local name=$1 interval=$2 base
  base=$(recorded)
  for i in $(seq 1 "$STORM_COPIES"); do
    offer "storm $interval ms copy $i $RANDOM"
    sleep "$(awk -v ms="$interval" 'BEGIN {printf "%.3f", ms / 1000}')"
  done
  # Settled once the count stays the same for two seconds.
  local last=-1 current
  current=$(recorded)
  while [ "$current" != "$last" ]; do
    last=$current
    sleep 2
    current=$(recorded)
  done
  report "$name.storm.${interval}ms" "$((current - base))" "of $STORM_COPIES"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Longest main-thread stall logged since line FROM of the stall log (ms).
max_stall_since() {
  tail -n +"$(($1 + 1))" "$STALL_LOG" | awk 'BEGIN {m=0} $2 > m {m=$2} END {print m}'
}

if wants latency || wants storms; then
  fresh_home quillet-runs
  start_quillet
  wants latency && latency quillet
  if wants storms; then
    for interval in 500 100 20; do storm quillet "$interval"; done
  fi
  stop_app
fi

if wants idle || wants memory; then
  fresh_home quillet-idle
  start_quillet
  sleep 5
  wants memory && report quillet.rss.empty "$(rss_kib "$APP_PID")" KiB
  if wants idle; then
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$APP_PID")
    sleep "$IDLE_SECONDS"
    after=$(cpu_ticks "$APP_PID")
    report quillet.idle.cpu "$(awk -v t=$((after - before)) -v hz="$hz" -v s="$IDLE_SECONDS" \
      'BEGIN {printf "%.3f", 100 * t / hz / s}')" "% of one core over ${IDLE_SECONDS} s"
  fi
  stop_app
fi

if wants memory && [ -n "$MAKE_HISTORY" ]; then
  fresh_home quillet-full
  mkdir -p "$XDG_DATA_HOME/Tolva"
  "$MAKE_HISTORY" "$XDG_DATA_HOME/Tolva/clips.sqlite" 100000
  start_quillet
  sleep 5
  report quillet.rss.100k "$(rss_kib "$APP_PID")" KiB
  stop_app
fi

# Memory around large pictures: 2650x2650 random pixels are about 20 MiB of PNG, the worst case
# for thumbnails and text recognition alike. Peak = the kernel's high-water mark of resident
# memory since it was reset (clear_refs 5) before the copies; "after" = resident 60 s later.
if wants memory || wants pictures; then
  fresh_home quillet-pictures
  for i in $(seq 1 11); do
    convert -seed "$i" -size 2650x2650 xc: +noise Random -depth 8 "$HOME/picture$i.png"
  done
  note "picture1.png is $(stat -c %s "$HOME/picture1.png") bytes"
  start_quillet
  sleep 5
  report quillet.picture.idle.rss "$(rss_kib "$APP_PID")" KiB
  hwm_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
  # copy_pictures FIRST LAST — copies each picture once the previous one is recorded.
  copy_pictures() {
    local base
    for i in $(seq "$1" "$2"); do
      base=$(recorded)
      xclip -quiet -selection clipboard -t image/png -i "$HOME/picture$i.png" >/dev/null 2>&1 &
      wait_for_count $((base + 1)) 60 || note "picture $i not recorded"
    done
  }
  echo 5 >"/proc/$APP_PID/clear_refs"
  copy_pictures 1 1
  sleep 60
  report quillet.picture.one.peak_rss "$(hwm_kib "$APP_PID")" KiB
  report quillet.picture.one.rss_after_60s "$(rss_kib "$APP_PID")" KiB
  echo 5 >"/proc/$APP_PID/clear_refs"
  copy_pictures 2 11
  sleep 60
  report quillet.picture.ten.peak_rss "$(hwm_kib "$APP_PID")" KiB
  report quillet.picture.ten.rss_after_60s "$(rss_kib "$APP_PID")" KiB
  # Nine 8192x8192 pictures (a white page with one coloured band, a few hundred KiB of PNG
  # each): decoded whole, each would need 256 MiB. Written directly (ImageMagick's default
  # resource policy refuses pictures this large).
  for i in $(seq 1 9); do
    python3 - "$HOME/huge$i.png" "$i" <<'PY'
import struct, sys, zlib
path, n = sys.argv[1], int(sys.argv[2])
side = 8192
row = bytearray(b"\xff" * (side * 3))
row[n * 500 * 3:(n * 500 + 2000) * 3] = bytes((n * 25, 80, 160)) * 2000
line = b"\x00" + bytes(row)
packer = zlib.compressobj(6)
data = b"".join(packer.compress(line) for _ in range(side)) + packer.flush()
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
  done
  echo 5 >"/proc/$APP_PID/clear_refs"
  for i in $(seq 1 9); do
    base=$(recorded)
    xclip -quiet -selection clipboard -t image/png -i "$HOME/huge$i.png" >/dev/null 2>&1 &
    wait_for_count $((base + 1)) 60 || note "huge picture $i not recorded"
  done
  sleep 60
  report quillet.picture.huge9.peak_rss "$(hwm_kib "$APP_PID")" KiB
  report quillet.picture.huge9.rss_after_60s "$(rss_kib "$APP_PID")" KiB
  stop_app
fi

if wants large; then
  fresh_home quillet-large
  STALL_LOG=$HOME/stalls.log
  : >"$STALL_LOG"
  export QUILLET_STALL_LOG=$STALL_LOG
  start_quillet
  unset QUILLET_STALL_LOG
  sleep 1
  # 4.9 MB of text (the largest text recorded is 5,000,000 bytes) and a 2800x2800 noise PNG of
  # about 23.5 MB (pictures up to 25,000,000 bytes are recorded).
  head -c 3600000 /dev/urandom | base64 -w 100 | head -c 4900000 >"$HOME/large.txt"
  convert -size 2800x2800 xc: +noise Random -depth 8 "$HOME/large.png"
  note "large.png is $(stat -c %s "$HOME/large.png") bytes"
  for kind in text png; do
    base=$(recorded)
    lines=$(wc -l <"$STALL_LOG")
    start=$(now_ms)
    if [ "$kind" = text ]; then
      xclip -quiet -selection clipboard -t UTF8_STRING -i "$HOME/large.txt" >/dev/null 2>&1 &
    else
      xclip -quiet -selection clipboard -t image/png -i "$HOME/large.png" >/dev/null 2>&1 &
    fi
    PIDS+=($!)
    if wait_for_count $((base + 1)) 60; then
      report "quillet.large.$kind.row" $(($(now_ms) - start)) ms
    else
      note "large $kind copy not recorded"
    fi
    sleep 1
    report "quillet.large.$kind.max_stall" "$(max_stall_since "$lines")" ms
  done
  stop_app
fi

if wants copyq; then
  fresh_home copyq-runs
  start_copyq
  sleep 2
  wants memory && report copyq.rss.empty "$(rss_kib "$APP_PID")" KiB
  wants latency && latency copyq
  if wants storms; then
    for interval in 500 100 20; do storm copyq "$interval"; done
  fi
  stop_app
fi
