# The end-to-end cases, one function each (registered in CMakeLists.txt). Each runs in a fresh
# home with its own X server; helpers are in lib.sh.

case_text_copy() {
  start_quillet
  copy_text "Meeting moved to Thursday"
  expect_clip 10 '.text == "Meeting moved to Thursday" and .kind == "text" and .copyCount == 1'
  expect_count 1
  [ "$(stat -c %a "$(data_dir)")" = 700 ] || fail "data folder is not user-only"
  [ "$(stat -c %a "$(data_dir)/clips.sqlite")" = 600 ] || fail "database is not user-only"
}

case_rich_text() {
  start_quillet
  printf '{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 {\\b Bold} words\\par}' >"$WORK/copy.rtf"
  start_owner "UTF8_STRING:=Bold words" "text/plain;charset=utf-8:=Bold words" \
    "text/html:=<meta charset=\"utf-8\"><b>Bold</b> words" "text/rtf=$WORK/copy.rtf"
  expect_clip 10 '.text == "Bold words" and .kind == "text"'
  local filter='.text == "Bold words"'
  [[ "$(clip_field "$filter" html)" == *"<b>Bold</b> words"* ]] || fail "HTML not kept"
  [ "$(clip_field "$filter" 'rtf | @base64d')" = "$(cat "$WORK/copy.rtf")" ] || fail "RTF not kept"
}

case_link() {
  start_quillet
  copy_text "https://example.org/guide/install?step=2"
  expect_clip 10 '.kind == "link" and .text == "https://example.org/guide/install?step=2"'
}

case_png_image() {
  start_quillet
  convert -size 640x360 gradient:navy-orange "$WORK/picture.png"
  copy_with_xclip image/png "$WORK/picture.png"
  expect_clip 15 '.kind == "image" and .imageWidth == 640 and .imageHeight == 360'
  local name
  name=$(clip_field '.kind == "image"' imagePath)
  cmp -s "$WORK/picture.png" "$(data_dir)/Images/$name" || fail "picture file differs: $name"
  [ -s "$(data_dir)/Thumbs/$name" ] || fail "no thumbnail for $name"
  local size
  size=$(identify -format '%w %h' "$(data_dir)/Thumbs/$name")
  [ "$size" = "480 270" ] || fail "thumbnail is $size"
}

case_text_in_image() {
  start_quillet
  convert -background white -fill black -font DejaVu-Sans -pointsize 48 \
    label:"Quarterly invoice overdue" "$WORK/words.png"
  copy_with_xclip image/png "$WORK/words.png"
  expect_clip 60 '.kind == "image" and ((.ocrText // "") | test("quarterly invoice"; "i"))'
}

# A password manager marks its copy secret; the desktop may later re-publish the same text
# without the mark (GNOME does when the owner exits). Neither may be recorded; a copy marked
# "public" is an ordinary copy.
case_secret_copy() {
  start_quillet
  start_owner "UTF8_STRING:=correct horse battery" "x-kde-passwordManagerHint:=secret"
  poll 10 owner_was_asked || fail "the program never read the secret copy"
  settle
  start_owner "UTF8_STRING:=correct horse battery"
  poll 10 owner_was_asked || fail "the program never read the re-published copy"
  settle
  start_owner "UTF8_STRING:=a public note" "x-kde-passwordManagerHint:=public"
  expect_clip 10 '.text == "a public note"'
  if has_clip '(.text // "") | contains("horse")'; then fail "the secret was recorded"; fi
}

case_file_copy() {
  start_quillet
  echo "report" >"$WORK/report.txt"
  start_owner "text/uri-list:=file://$WORK/report.txt" \
    "x-special/gnome-copied-files:=copy
file://$WORK/report.txt" "UTF8_STRING:=$WORK/report.txt"
  poll 10 owner_was_asked || fail "the program never read the file copy"
  settle
  if has_clip '(.text // "") | contains("report.txt")'; then fail "a file copy was recorded"; fi
}

case_paused() {
  write_settings "isPaused=true"
  start_quillet
  start_owner "UTF8_STRING:=copied while paused"
  poll 10 owner_was_asked || fail "the program never read the copy"
  # Nothing positive to wait for while paused: give the capture task a moment to run.
  sleep 1
  expect_count 0
}

case_excluded_application() {
  install_desktop_entry quillet-e2e-vault QuilletE2EVault "E2E Vault"
  install_desktop_entry quillet-e2e-notes QuilletE2ENotes "E2E Notes"
  write_settings "excludedBundleIDs=quillet-e2e-vault, unused.example"
  start_quillet
  start_owner --window QuilletE2EVault "UTF8_STRING:=account number 12345"
  poll 10 owner_was_asked || fail "the program never read the copy"
  start_owner --window QuilletE2ENotes "UTF8_STRING:=shopping list"
  expect_clip 10 '.text == "shopping list"'
  [ "$(clip_field '.text == "shopping list"' sourceAppBundleID)" = quillet-e2e-notes ] \
    || fail "copy not attributed to its application: $(clips_json)"
  [ "$(clip_field '.text == "shopping list"' sourceAppName)" = "E2E Notes" ] \
    || fail "application name missing: $(clips_json)"
  if has_clip '.text == "account number 12345"'; then fail "excluded copy recorded"; fi
}

case_same_text_twice() {
  start_quillet
  copy_text "copied twice"
  expect_clip 10 '.text == "copied twice"'
  copy_text "copied twice"
  expect_clip 10 '.text == "copied twice" and .copyCount == 2'
  expect_count 1
}

# A screenshot tool writes the file empty first and fills it a moment later: the clip is dated
# by the file's creation, not by when it was noticed.
case_screenshot_file() {
  local folder="$HOME/Pictures/Screenshots"
  mkdir -p "$folder"
  start_quillet
  local file="$folder/Screenshot from 2026-01-05 10-00-00.png"
  : >"$file"
  local born
  born=$(stat -c %W "$file")
  [ "$born" != 0 ] && [ "$born" != "-" ] || born=$(stat -c %Y "$file")
  sleep 1.5
  convert -size 200x100 xc:teal png:- >"$file"
  expect_clip 15 '.kind == "screenshot" and .imageWidth == 200'
  local created
  created=$(date -u -d "$(clip_field '.kind == "screenshot"' createdAt)" +%s)
  [ "$created" = "$born" ] || fail "screenshot dated $created, file created $born"
}

corrupt_database() {
  mkdir -p "$(data_dir)"
  head -c 8192 /dev/urandom >"$WORK/corrupt.bin"
  head -c 4096 /dev/urandom >"$WORK/corrupt-wal.bin"
  cp "$WORK/corrupt.bin" "$(data_dir)/clips.sqlite"
  cp "$WORK/corrupt-wal.bin" "$(data_dir)/clips.sqlite-wal"
}

database_files() { echo "$(data_dir)/clips.sqlite" "$(data_dir)/clips.sqlite-wal"; }

# wait_for_alert — the start-up failure alert's window id.
alert_window() { xdotool search --onlyvisible --name '^Quillet$' | head -n1; }

press_in_alert() {
  local window
  window=$(alert_window)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$1"
}

case_corrupt_database_reset() {
  corrupt_database
  local before
  before=$(file_state $(database_files))
  "$QUILLET" >"$WORK/quillet-first.log" 2>&1 &
  local first=$!
  HELPER_PIDS+=($first)
  poll 20 alert_window || fail "no start-up alert"
  [ "$(file_state $(database_files))" = "$before" ] \
    || fail "files changed before the choice"
  [ "$(ls -A "$(data_dir)" | tr '\n' ' ')" = "clips.sqlite clips.sqlite-wal " ] \
    || fail "files added before the choice: $(ls "$(data_dir)")"
  press_in_alert Return
  poll 10 bash -c "! kill -0 $first" || fail "the first instance did not quit"
  local broken
  broken=$(cd "$(data_dir)" && ls clips.sqlite.broken-* 2>/dev/null)
  [[ "$broken" =~ ^clips\.sqlite\.broken-([0-9]+)$ ]] || fail "broken files: $broken"
  local stamp=${BASH_REMATCH[1]}
  cmp -s "$WORK/corrupt.bin" "$(data_dir)/$broken" || fail "the broken database was changed"
  cmp -s "$WORK/corrupt-wal.bin" "$(data_dir)/clips.sqlite-wal.broken-$stamp" \
    || fail "the broken log was changed or not moved with the same time stamp"
  # The relaunched instance starts on an empty history and records copies.
  poll 20 test -s "$(data_dir)/clips.sqlite" || fail "no new database"
  copy_text "after the reset"
  expect_clip 15 '.text == "after the reset"'
  expect_count 1
  local new
  new=$(instances)
  [ "$(echo "$new" | wc -w)" = 1 ] || fail "instances after the reset: $new"
  HELPER_PIDS+=($new)
}

case_corrupt_database_quit() {
  corrupt_database
  local before
  before=$(file_state $(database_files))
  "$QUILLET" >"$WORK/quillet.log" 2>&1 &
  QUILLET_PID=$!
  poll 20 alert_window || fail "no start-up alert"
  press_in_alert Escape
  poll 10 bash -c "! kill -0 $QUILLET_PID" || fail "the program did not quit"
  QUILLET_PID=
  [ "$(file_state $(database_files))" = "$before" ] || fail "Quit changed the files"
  [ "$(ls -A "$(data_dir)" | tr '\n' ' ')" = "clips.sqlite clips.sqlite-wal " ] \
    || fail "Quit added files: $(ls "$(data_dir)")"
}

# An owner that takes the clipboard and never answers must not hold up the program.
case_silent_owner() {
  start_quillet
  start_owner --silent "UTF8_STRING:=never delivered"
  poll 10 owner_was_asked || fail "the program never asked the silent owner"
  timeout 10 "$QUILLET" open "tolva://show" || fail "the running program stopped answering"
  copy_text "after the silent owner"
  expect_clip 20 '.text == "after the silent owner"'
}

case_single_instance() {
  start_quillet
  timeout 10 "$QUILLET" || fail "a second start did not hand over"
  timeout 10 "$QUILLET" open || fail "open without a link did not hand over"
  timeout 10 "$QUILLET" open "tolva://search?q=invoice" || fail "open did not hand over"
  poll 5 grep -q "Link received: tolva://search" "$WORK/quillet.log" || fail "link not received"
  kill -0 "$QUILLET_PID" || fail "the first instance is gone"
  [ "$(instances)" = "$QUILLET_PID" ] || fail "instances running: $(instances)"
  [ "$(stat -c %a "$XDG_CONFIG_HOME/Tolva")" = 700 ] || fail "settings folder is not user-only"
  [[ "$(stat -c %a "$XDG_CONFIG_HOME/Tolva/quillet.socket")" =~ ^[67]00$ ]] \
    || fail "socket not user-only"
  if timeout 10 "$QUILLET" frobnicate 2>/dev/null; then fail "an unknown command succeeded"; fi
}

case_no_display() {
  local status=0
  env -u DISPLAY "$QUILLET" 2>"$WORK/err.txt" || status=$?
  [ "$status" = 2 ] || fail "exit status $status without DISPLAY"
  grep -q "quillet: no display" "$WORK/err.txt" || fail "message: $(cat "$WORK/err.txt")"
  status=0
  DISPLAY=:987 "$QUILLET" 2>"$WORK/err.txt" || status=$?
  [ "$status" = 2 ] || fail "exit status $status with an unreachable display"
  [ ! -e "$(data_dir)/clips.sqlite" ] || fail "a history was created without a display"
}

# start_manager — a clipboard manager that keeps the clipboard of applications that quit.
MANAGER_LOG=
start_manager() {
  MANAGER_LOG=$(mktemp "$WORK/manager.XXXXXX")
  "$OWNER" --manager >"$MANAGER_LOG" 2>&1 &
  HELPER_PIDS+=($!)
  poll 10 grep -q "manager ready" "$MANAGER_LOG" || fail "the manager did not start"
}

manager_took_over() { grep -q "took over" "$MANAGER_LOG"; }

# The manager's take-over of an ordinary copy is no new copy: one row, counted once, still
# attributed to the application that made it.
case_manager_takeover() {
  install_desktop_entry quillet-e2e-notes QuilletE2ENotes "E2E Notes"
  start_manager
  start_quillet
  start_owner --window QuilletE2ENotes --save-after 1500 "UTF8_STRING:=kept after quitting"
  expect_clip 10 '.text == "kept after quitting"'
  poll 10 manager_took_over || fail "the manager never took over"
  poll 10 grep -q "^saved" "$OWNER_LOG" || fail "the owner never heard back from the manager"
  settle
  expect_count 2
  [ "$(clip_field '.text == "kept after quitting"' copyCount)" = 1 ] \
    || fail "the take-over was counted: $(clips_json)"
  [ "$(clip_field '.text == "kept after quitting"' sourceAppBundleID)" = quillet-e2e-notes ] \
    || fail "the take-over changed the application: $(clips_json)"
}

# Copies that were dropped stay dropped when the manager keeps them: an excluded application's,
# a password manager's (marked secret) and one made while paused.
case_manager_takeover_dropped() {
  install_desktop_entry quillet-e2e-vault QuilletE2EVault "E2E Vault"
  write_settings "excludedBundleIDs=quillet-e2e-vault"
  start_manager
  start_quillet
  # A window to take the focus when the vault quits, as a desktop always has one.
  start_owner --window QuilletE2EOther --idle
  start_owner --window QuilletE2EVault --save-after 1000 "UTF8_STRING:=vault entry 8812"
  poll 10 grep -q "^saved" "$OWNER_LOG" || fail "the excluded copy was not kept by the manager"
  start_owner --save-after 1000 "UTF8_STRING:=marked secret 5521" "x-kde-passwordManagerHint:=Secret"
  poll 10 grep -q "^saved" "$OWNER_LOG" || fail "the secret copy was not kept by the manager"
  settle
  expect_count 1
  if has_clip '(.text // "") | test("vault entry|marked secret")'; then
    fail "a dropped copy was recorded after the take-over: $(clips_json)"
  fi
}

# Markers that need their data are read first and fail closed: a hint that answers too late
# or never, and a file list too large to read, drop the copy.
case_fail_closed_markers() {
  start_quillet
  start_owner --delay x-kde-passwordManagerHint:1200 "UTF8_STRING:=slow hint 4410" \
    "x-kde-passwordManagerHint:=secret"
  poll 10 owner_was_asked || fail "the slow-hint copy was never read"
  settle
  start_owner --delay x-kde-passwordManagerHint:60000 "UTF8_STRING:=hung hint 4411" \
    "x-kde-passwordManagerHint:=secret"
  poll 10 owner_was_asked || fail "the hung-hint copy was never read"
  settle
  {
    for i in $(seq 1 20000); do echo "file://$WORK/folder/document-number-$i.txt"; done
  } >"$WORK/files.txt"
  start_owner "text/uri-list=$WORK/files.txt" "UTF8_STRING=$WORK/files.txt"
  poll 10 owner_was_asked || fail "the file list was never read"
  settle
  start_owner "UTF8_STRING:=other hint 4412" "x-kde-passwordManagerHint:=SECRET"
  poll 10 owner_was_asked || fail "the upper-case hint copy was never read"
  settle
  start_owner "application/x-kde4-urilist:=file:///tmp/a" "UTF8_STRING:=kde files 4413"
  poll 10 owner_was_asked || fail "the KDE file copy was never read"
  settle
  if has_clip '(.text // "") | test("hint 44|document-number|kde files")'; then
    fail "a copy with a failing or secret marker was recorded: $(clips_json)"
  fi
}

window_of() { xdotool search --class "$1" | head -n1; }

# The copy belongs to the application that made it, even when another window comes to the
# front while it is read, or right after.
case_switch_during_copy() {
  install_desktop_entry quillet-e2e-notes QuilletE2ENotes "E2E Notes"
  install_desktop_entry quillet-e2e-vault QuilletE2EVault "E2E Vault"
  install_desktop_entry quillet-e2e-other QuilletE2EOther "E2E Other"
  write_settings "excludedBundleIDs=quillet-e2e-vault"
  start_quillet
  start_owner --window QuilletE2EOther --idle
  local other
  other=$(window_of QuilletE2EOther)
  # The owner answers slowly: the other window is in front before the text arrives.
  start_owner --window QuilletE2ENotes --delay UTF8_STRING:500 "UTF8_STRING:=slow notes copy"
  xdotool windowactivate "$other"
  expect_clip 10 '.text == "slow notes copy"'
  [ "$(clip_field '.text == "slow notes copy"' sourceAppBundleID)" = quillet-e2e-notes ] \
    || fail "copy attributed to the window in front after it: $(clips_json)"
  # An excluded application's copy, and an immediate switch away.
  start_owner --window QuilletE2EVault "UTF8_STRING:=vault secret 7731"
  xdotool windowactivate "$other"
  poll 10 owner_was_asked || fail "the vault copy was never read"
  # A copy by a tool without windows belongs to the window active when it was made.
  start_owner --window QuilletE2ENotes --idle
  copy_text "typed in notes"
  xdotool windowactivate "$other"
  expect_clip 10 '.text == "typed in notes"'
  [ "$(clip_field '.text == "typed in notes"' sourceAppBundleID)" = quillet-e2e-notes ] \
    || fail "windowless copy attributed to the next window: $(clips_json)"
  if has_clip '.text == "vault secret 7731"'; then fail "the excluded copy was recorded"; fi
}
