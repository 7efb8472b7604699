#!/usr/bin/env bash
# run.sh CASE QUILLET OWNER — runs one end-to-end case (a function in cases.sh) in a fresh
# temporary home. Expects DISPLAY to name a private X server (scripts/with-xvfb).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/cases.sh"
e2e_init "$@"
"case_$1"
echo "PASS $1"
