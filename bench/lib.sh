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

# private_session — a home, data, settings, cache and runtime folder of the run's own, and the
# X11 platform for the programs started, so that nothing of the user's session is read or changed.
private_session() {
  export HOME=$ROOT/home XDG_DATA_HOME=$ROOT/data XDG_CONFIG_HOME=$ROOT/config
  export XDG_CACHE_HOME=$ROOT/cache XDG_RUNTIME_DIR=$ROOT/runtime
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
