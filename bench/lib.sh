# Shared by the scripted benchmarks: a private folder for the run ($ROOT) and the processes they
# start ($PIDS), both gone when the script ends.
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quillet-bench.XXXXXX")
PIDS=()
bench_cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$ROOT"
}
trap bench_cleanup EXIT

# private_session [NAME] — a home, data, settings, cache and runtime folder of the run's own
# ($ROOT, or $ROOT/NAME for one of several sessions in a run), and the X11 platform for the
# programs started, so that nothing of the user's session is read or changed.
private_session() {
  local base=$ROOT${1:+/$1}
  export HOME=$base/home XDG_DATA_HOME=$base/data XDG_CONFIG_HOME=$base/config
  export XDG_CACHE_HOME=$base/cache XDG_RUNTIME_DIR=$base/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}

# wait_for SECONDS COMMAND... — polls every 5 ms; ends the run when COMMAND never succeeds.
wait_for() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || { echo "timed out: $*" >&2; exit 1; }
    sleep 0.005
  done
}

# report_times NAME MS... — NAME.median, NAME.p95 and NAME.max of the samples, in milliseconds.
report_times() {
  local name=$1 sorted n
  shift
  sorted=($(printf '%s\n' "$@" | sort -n))
  n=${#sorted[@]}
  echo "$name.median ${sorted[$((n / 2))]} ms"
  echo "$name.p95 ${sorted[$(((n * 95 + 99) / 100 - 1))]} ms"
  echo "$name.max ${sorted[$((n - 1))]} ms"
}

# measure NAME COUNT PROGRESS COMMAND... — runs COMMAND COUNT times, 0.1 s apart, each until
# PROGRESS (a command printing a number) prints more than it did before; reports the times.
measure() {
  local name=$1 count=$2 progress=$3 before start i
  shift 3
  local samples=()
  for ((i = 1; i <= count; i++)); do
    before=$($progress)
    start=$(date +%s%N)
    "$@"
    wait_for 5 progressed "$progress" "$before"
    samples+=($((($(date +%s%N) - start) / 1000000)))
    sleep 0.1
  done
  report_times "$name" "${samples[@]}"
}
progressed() { [ "$($1)" -gt "$2" ]; }

# focus_window ID — true once window ID is the active window; asks the window manager to
# activate it otherwise (for wait_for).
focus_window() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
  timeout 2 xdotool windowactivate "$1" >/dev/null 2>&1 || true
  return 1
}
