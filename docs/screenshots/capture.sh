#!/usr/bin/env bash
# Takes the panel screenshots of the README and docs/panel.md: a realistic history in a fresh
# home, the panel opened with its shortcut, light and dark.
#   usage: scripts/with-xvfb docs/screenshots/capture.sh BUILD_DIR
# Needs xclip, xdotool, ImageMagick, sqlite3, tesseract (for the screenshot's text) and
# xfce4-terminal (the application the panel is opened over).
set -euo pipefail
build=$(realpath "${1:-build}")
quillet="$build/app/shell/quillet"
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "$pid" "$terminal" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
terminal=

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" QUILLET_REDUCE_MOTION=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME/Pictures"
data="$XDG_DATA_HOME/Tolva"

wait_for() { for _ in $(seq 1 300); do eval "$1" && return 0; sleep 0.1; done; echo "timed out: $1" >&2; cat "$work/quillet.log" >&2; exit 1; }
count() { "$quillet" count 2>/dev/null || echo 0; }
copy() {
  local n=$(( $(count) + 1 ))
  printf '%s' "$1" | xclip -selection clipboard -t UTF8_STRING
  wait_for "[ \$(count) -ge $n ]"
}
sql() { sqlite3 "$data/clips.sqlite" "$1"; }
start() {
  rm -f "$work/quillet.log"
  "$quillet" >"$work/quillet.log" 2>&1 &
  pid=$!
  wait_for 'grep -q "Started; history in" "$work/quillet.log"'
}
stop() { kill "$pid"; wait "$pid" || true; }
shot() {
  sleep 0.8
  import -window root -crop 1000x600+140+52 +repage "$out/$1.png"
}
# The panel opens over a terminal (small, below the part of the screen taken), the application
# a paste would go to.
open_panel() {
  xdotool search --sync --limit 1 --class xfce4-terminal windowactivate --sync
  xdotool key super+shift+v; sleep 1
}

start
# The history, oldest first.
copy "Quarterly numbers are in: revenue up 12% on last year, costs flat. Draft due Friday."
convert -size 640x400 gradient:'#1c71d8'-'#e66100' "$work/photo.png"
xclip -selection clipboard -t image/png "$work/photo.png"; wait_for '[ $(count) -ge 2 ]'
copy "https://en.wikipedia.org/wiki/Clipboard_(computing)?utm_source=newsletter&utm_medium=email"
copy "Write to ana.lima@example.org or call +1 (555) 010-2030 before noon."
copy "#3584e4"
copy "git rebase --interactive HEAD~3"
copy "https://github.com/quillet/quillet/pull/42"
convert -background white -fill '#241f31' -font DejaVu-Sans -pointsize 30 -size 900x260 \
  -gravity center caption:"Build 1.0.1 passed: 412 tests, 0 failures. Deploy window opens at 14:00." \
  "$HOME/Pictures/Screenshot from 2026-12-13 09-41-07.png"
wait_for '[ $(count) -ge 8 ]'
wait_for '[ -n "$(sql "SELECT 1 FROM clip WHERE kind = '\''screenshot'\'' AND ocrText IS NOT NULL")" ]'
copy "Dear team,
the release notes for 1.0.1 are attached. Please read them before the review.
Thanks, Ana"

# Where the copies came from, names, pins, a group and a keyword.
sql "UPDATE clip SET sourceAppBundleID='firefox-esr', sourceAppName='Firefox ESR', sourceURL='https://en.wikipedia.org/wiki/Clipboard_(computing)', sourceTitle='Clipboard (computing) - Wikipedia' WHERE kind='link' AND text LIKE '%wikipedia%'"
sql "UPDATE clip SET sourceAppBundleID='chromium', sourceAppName='Chromium', sourceURL='https://github.com/quillet/quillet/pull/42', sourceTitle='Panel window by ana · Pull Request #42' WHERE text LIKE '%github.com%'"
sql "UPDATE clip SET sourceAppBundleID='xfce4-terminal', sourceAppName='Xfce Terminal' WHERE text LIKE 'git rebase%'"
sql "UPDATE clip SET sourceAppBundleID='chromium', sourceAppName='Chromium', sourceURL='https://mail.example.org/inbox', sourceTitle='Inbox - Example Mail' WHERE text LIKE 'Quarterly%'"
sql "UPDATE clip SET isPinned=1, name='Q3 numbers' WHERE text LIKE 'Quarterly%'"
sql "UPDATE clip SET isPinned=1 WHERE text LIKE 'Dear team%'"
sql "UPDATE clip SET keyword=';notes' WHERE text LIKE 'Dear team%'"
sql "UPDATE clip SET copyCount=3 WHERE text LIKE 'git rebase%'"
sql "INSERT INTO collection (name, createdAt) VALUES ('Release 1.0.1', '2026-12-13 09:00:00.000')"
sql "INSERT INTO collectionItem (collectionId, clipId, addedAt) SELECT 1, id, '2026-12-13 09:00:00.000' FROM clip WHERE text LIKE '%github.com%' OR kind='screenshot'"
# Site icons as the icon cache keeps them (no network here).
mkdir -p "$data/Favicons"
convert -size 64x64 xc:none -fill '#24292f' -draw 'circle 32,32 32,2' -fill white -pointsize 34 \
  -gravity center -annotate 0 'G' "$data/Favicons/github.com.png"
convert -size 64x64 xc:white -fill black -pointsize 44 -font DejaVu-Serif -gravity center \
  -annotate 0 'W' "$data/Favicons/en.wikipedia.org.png"
convert -size 64x64 xc:'#c01c28' -fill white -pointsize 36 -gravity center -annotate 0 'M' \
  "$data/Favicons/mail.example.org.png"
stop

xfce4-terminal --disable-server --geometry 20x3+0-0 >/dev/null 2>&1 &
terminal=$!

take_all() {
  local theme=$1
  start
  open_panel
  shot "panel-$theme"
  xdotool key Down Down; shot "panel-$theme-screenshot"
  xdotool key Down; shot "panel-$theme-link"
  xdotool key Down Down Down Down; shot "panel-$theme-wikipedia"
  xdotool key ctrl+s Up Up Up ctrl+s Up ctrl+s; shot "panel-$theme-stack"
  xdotool key Escape
  open_panel
  xdotool type --delay 20 "invoice from:nowhere"; shot "panel-$theme-empty-search"
  xdotool key Escape
  stop
}

take_all light
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark take_all dark
