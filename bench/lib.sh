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
