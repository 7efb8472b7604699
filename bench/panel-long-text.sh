#!/usr/bin/env bash
# panel-long-text.sh QUILLET MAKE_HISTORY — the frames the panel draws when a long text is
# selected and then shown whole: a history of 1,000 generated clips and one long text copied
# last (BENCH_SHAPE "lines": 700 short lines; "prose": one paragraph of 6,000 words; the preview
# shows up to 20,000 characters of either), found by typing a word only it holds, three times.
# Prints each frame over 1 ms with its polish, sync and render times (Qt's render loop timing),
# after the opening ("open"), the search ("search") and once the selection has rested ("rest"). Run inside a private
# X server:
#   scripts/with-xvfb bash bench/panel-long-text.sh build/app/shell/quillet \
#     build/bench/quillet_make_history
set -euo pipefail
QUILLET=$1
MAKE_HISTORY=$2
SHAPES=${BENCH_SHAPE:-"lines prose"}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for shape in $SHAPES; do
  private_session "$shape"
  "$MAKE_HISTORY" "$XDG_DATA_HOME/Tolva/clips.sqlite" 1000 >/dev/null
  log=$ROOT/$shape.log
  QSG_RENDER_TIMING=1 QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true \
    QUILLET_REDUCE_MOTION=1 "$QUILLET" >>"$log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_for 60 grep -q "Started; history in" "$log"
  python3 - "$shape" >"$ROOT/text" <<'PY'
import random, sys
random.seed(1)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "omega"]
if sys.argv[1] == "lines":
    body = "\n".join("%05d " % i + " ".join(random.choice(words) for _ in range(9)) for i in range(700))
else:
    body = " ".join(random.choice(words) for _ in range(6000))
print("zebraquux " + body)
PY
  before=$("$QUILLET" count)
  xclip -selection clipboard -t UTF8_STRING <"$ROOT/text"
  wait_for 10 test "$("$QUILLET" count)" -gt "$before"
  for _ in 1 2 3; do
    echo "open" >>"$log"
    xdotool key super+shift+v
    sleep 0.5
    echo "search" >>"$log"
    xdotool type zebraquux
    sleep 0.2
    echo "rest" >>"$log"
    sleep 1.3
    xdotool key Escape
    sleep 0.5
    echo "closed" >>"$log"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$shape:"
  sed -n 's/.*renderloop in \([0-9]*ms\), \(polish=[0-9]*\), \(sync=[0-9]*\), \(render=[0-9]*\).*/frame \1 \2 \3 \4/p; /^\(open\|search\|rest\|closed\)$/p' "$log" |
    awk '/^(open|search|rest|closed)$/ {phase=$0; next} phase != "closed" && $2 != "0ms" && $2 != "1ms" {print "  " phase ": " $0}'
done
