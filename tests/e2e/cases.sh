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

# Picture files are the user's only, whatever the umask and whatever folders an older version
# left; a picture whose header reads but whose pixels do not decode leaves no file behind.
case_picture_files() {
  mkdir -p "$(data_dir)/Images" "$(data_dir)/Thumbs"
  chmod 755 "$(data_dir)/Images" "$(data_dir)/Thumbs"
  umask 022
  start_quillet
  convert -size 300x200 gradient:navy-orange "$WORK/good.png"
  head -c 200 "$WORK/good.png" >"$WORK/broken.png"
  copy_with_xclip image/png "$WORK/broken.png"
  poll 15 grep -q "Image save failed" "$WORK/quillet.log" || fail "the broken picture was not refused"
  copy_with_xclip image/png "$WORK/good.png"
  expect_clip 15 '.kind == "image" and .imageWidth == 300'
  local files
  files=$(find "$(data_dir)/Images" "$(data_dir)/Thumbs" -type f | wc -l)
  [ "$files" = 2 ] || fail "expected the picture and its thumbnail, found $files files"
  local path mode
  for path in "$(data_dir)/Images" "$(data_dir)/Thumbs" "$(data_dir)"/Images/* "$(data_dir)"/Thumbs/*; do
    mode=$(stat -c %a "$path")
    if [ -d "$path" ]; then [ "$mode" = 700 ] || fail "$path is $mode"
    else [ "$mode" = 600 ] || fail "$path is $mode"; fi
  done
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
