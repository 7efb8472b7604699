#!/usr/bin/env bash
# source-lookup.sh QUILLET [COPIES] — how long the accessibility lookup of a page copy takes with
# a real Firefox ESR and the accessibility bus: the first copy right after the browser showed the
# page, then COPIES (20) copies once it has settled. Uses the end-to-end helpers; run inside a
# private X server:
#   scripts/with-xvfb bash bench/source-lookup.sh build/app/shell/quillet 20
# Prints one "name value unit" line per figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/e2e/lib.sh"
source "$here/../tests/e2e/cases.sh"
copies=${2:-20}
e2e_init source_lookup "$1" unused
export QT_LOGGING_RULES="app.tolva.Quillet.*.debug=false;app.tolva.Quillet.capture.debug=true"
trap_browser_exit

lookup_times() {
  sed -n 's/.*Accessibility lookup answered in \([0-9]*\) ms.*/\1/p' "$WORK/quillet.log"
}
lookups_at_least() { [ "$(lookup_times | wc -l)" -ge "$1" ]; }

start_accessibility_bus
serve_page "Field Notes" "Herons nest in the reeds by the old mill."
open_in_firefox "$PAGE_URL" "Field Notes"
start_quillet
copy_page_text
poll 20 lookups_at_least 1 || fail "no lookup for the first copy"
poll 30 browser_is_idle || fail "the browser never settled"
for i in $(seq 2 $((copies + 1))); do
  copy_page_text
  poll 10 lookups_at_least "$i" || fail "no lookup for copy $i"
done

echo "source_lookup_first_copy $(lookup_times | head -n1) ms"
lookup_times | tail -n +2 | sort -n | awk '
  { v[NR] = $1 }
  END {
    printf "source_lookup_settled_min %d ms\n", v[1]
    printf "source_lookup_settled_median %d ms\n", v[int((NR + 1) / 2)]
    printf "source_lookup_settled_max %d ms\n", v[NR]
  }'
echo "source_url_is_page $([ "$(clip_field '.text | test("Herons")' sourceURL)" = "$PAGE_URL" ] && echo 1 || echo 0) bool"
