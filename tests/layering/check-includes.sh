#!/usr/bin/env bash
# Fails when a file includes a layer above its own. Each folder lists the folders its files may
# include; anything of this project outside that list is a wrong-way include.
#   usage: check-includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [core/store]="core/store"
  [core/paste]="core/paste core/store platform"
  [core/capture]="core/capture core/store platform"
  [core/settings]="core/settings core/capture core/paste core/store platform"
  [core/browse]="core/browse core/store"
  [platform]="platform"
  [platform/linux]="platform/linux platform"
  [platform/testing]="platform/testing platform"
  [app/panel]="app/panel core/store core/paste core/capture core/settings core/browse platform"
)

failures=0
for dir in "${!allowed[@]}"; do
  for file in "$dir"/*.h "$dir"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r include; do
      target=$(dirname "$include")
      ok=0
      for a in ${allowed[$dir]}; do
        [ "$target" = "$a" ] && ok=1
      done
      if [ "$ok" -eq 0 ]; then
        echo "$file includes $include: $dir may include only ${allowed[$dir]}" >&2
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(\(core\|platform\|app\)\/[^"]*\)".*/\1/p' "$file")
  done
done

# Every library folder of core and platform is listed above, so a new folder is not missed.
for dir in core/* platform/*; do
  [ -d "$dir" ] || continue
  [ -n "${allowed[$dir]+x}" ] || { echo "no layering rule for $dir" >&2; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ]
