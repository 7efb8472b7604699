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
  # The relaunched instance writes to the first one's output; a copy made before it has started
  # watching the clipboard is not one it saw being made.
  poll 20 grep -q "Started; history in" "$WORK/quillet-first.log" \
    || fail "the relaunched instance did not start"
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

# --- Start-up, exit and a history that cannot be written -----------------------------------

# start_session_bus — a private session bus (that activates no services) with a monitor that
# records every call to the notification service; none runs, so the program has to fall back
# to an alert.
start_session_bus() {
  cat >"$WORK/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$WORK/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  poll 5 test -S "$WORK/bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
  dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications'" \
    >"$WORK/notifications.log" 2>&1 &
  HELPER_PIDS+=($!)
  sleep 0.5
}

# notifications TITLE — how many desktop notifications with this title were sent.
notifications() { grep -c "string \"$1\"" "$WORK/notifications.log" || true; }
# notified N TITLE — exactly N notifications with this title were sent (to poll on).
notified() { [ "$(notifications "$2")" = "$1" ]; }
# saves_failed N — the program noticed at least N copies it could not save.
saves_failed() { [ "$(grep -c "A copy could not be saved" "$WORK/quillet.log")" -ge "$1" ]; }

# stop_quillet SIGNAL — sends the signal and waits; the program must end with status 0.
stop_quillet() {
  local status=0
  kill -"$1" "$QUILLET_PID"
  wait "$QUILLET_PID" || status=$?
  QUILLET_PID=
  [ "$status" = 0 ] || fail "SIG$1 ended the program with status $status"
}

# unfreeze — undoes chattr +i below the work folder (also on failure, so that it can be removed).
unfreeze() { chattr -R -i "$WORK" 2>/dev/null || true; }
freeze_on_exit() { trap 'status=$?; set +e; unfreeze; (exit $status); e2e_cleanup' EXIT; }

case_quit_on_signal() {
  local signal i n=0
  for signal in TERM INT HUP; do
    rm -f "$WORK/quillet.log" # the last run's "Started" must not pass for this one's
    start_quillet
    # What the clipboard holds at start is not recorded; let the program take its measure first.
    sleep 0.5
    for i in 1 2 3; do
      n=$((n + 1))
      copy_text "copy $i before SIG$signal"
      expect_clip 15 ".text == \"copy $i before SIG$signal\""
    done
    stop_quillet "$signal"
    grep -q "Quitting on signal" "$WORK/quillet.log" || fail "SIG$signal was not handled"
    # Checkpointed and closed: everything is in the database file itself.
    [ ! -s "$(data_dir)/clips.sqlite-wal" ] \
      || fail "the log holds $(stat -c %s "$(data_dir)/clips.sqlite-wal") bytes after SIG$signal"
    [ ! -e "$(data_dir)/clips.sqlite-shm" ] || fail "shared memory file left after SIG$signal"
    [ ! -e "$XDG_CONFIG_HOME/Tolva/quillet.lock" ] || fail "lock left after SIG$signal"
    [ ! -e "$XDG_CONFIG_HOME/Tolva/quillet.socket" ] || fail "socket left after SIG$signal"
    mkdir -p "$WORK/alone"
    cp "$(data_dir)/clips.sqlite" "$WORK/alone/clips.sqlite"
    [ "$("$QUILLET" --data-dir "$WORK/alone" count)" = "$n" ] \
      || fail "the database file alone does not hold all $n copies after SIG$signal"
    rm -rf "$WORK/alone"
  done
}

case_read_only_history() {
  freeze_on_exit
  start_quillet
  copy_text "kept while read-only"
  expect_clip 15 '.text == "kept while read-only"'
  stop_quillet TERM
  # A read-only database, then a read-only folder: each is refused at start with the alert,
  # naming the problem, before a single copy could be lost.
  local frozen
  for frozen in "$(data_dir)/clips.sqlite" "$(data_dir)"; do
    chattr +i "$frozen"
    "$QUILLET" >"$WORK/quillet.log" 2>&1 &
    QUILLET_PID=$!
    poll 20 alert_window || fail "no start-up alert with $frozen read-only"
    grep -q "cannot be written" "$WORK/quillet.log" || fail "log: $(cat "$WORK/quillet.log")"
    # Reset History cannot move the file: the user is told, and no new instance is started
    # (it would only ask again).
    press_in_alert Return
    poll 10 grep -q "Could not move the history aside" "$WORK/quillet.log" \
      || fail "log: $(cat "$WORK/quillet.log")"
    poll 10 alert_window || fail "no alert saying the history could not be moved"
    press_in_alert Return
    poll 10 bash -c "! kill -0 $QUILLET_PID" || fail "the program did not quit"
    QUILLET_PID=
    [ -z "$(instances)" ] || fail "instances after a failed reset: $(instances)"
    [ "$(clip_count)" = 1 ] || fail "the read-only history cannot be read: $(clip_count 2>&1)"
    chattr -i "$frozen"
  done
}

case_unwritable_while_running() {
  freeze_on_exit
  start_session_bus
  start_quillet
  copy_text "saved before"
  expect_clip 15 '.text == "saved before"'
  chattr +i "$(data_dir)"/clips.sqlite*
  copy_text "lost one"
  poll 15 saves_failed 1 || fail "the failure went unnoticed"
  copy_text "lost two"
  poll 15 saves_failed 2 || fail "the second failure went unnoticed"
  poll 10 notified 1 "Quillet cannot save your copies" \
    || fail "notifications: $(cat "$WORK/notifications.log")"
  poll 10 alert_window || fail "no alert although no notification service answered"
  sleep 1
  [ "$(notifications "Quillet cannot save your copies")" = 1 ] || fail "told more than once"
}

case_deleted_history() {
  start_session_bus
  start_quillet
  copy_text "in the old history"
  expect_clip 15 '.text == "in the old history"'
  rm "$(data_dir)/clips.sqlite"
  copy_text "in the new history"
  poll 15 grep -q "Started a new history" "$WORK/quillet.log" || fail "the deletion went unnoticed"
  expect_clip 15 '.text == "in the new history"'
  expect_count 1
  [ "$(stat -c %a "$(data_dir)/clips.sqlite")" = 600 ] || fail "new database not user-only"
  poll 10 notified 1 "Quillet started a new history" \
    || fail "notifications: $(cat "$WORK/notifications.log")"
  # Deleted again with no copy made: the regular check notices it.
  rm "$(data_dir)/clips.sqlite"
  poll 15 test -e "$(data_dir)/clips.sqlite" || fail "the second deletion went unnoticed"
  settle
  expect_count 1
}

case_garbage_lock() {
  mkdir -p "$XDG_CONFIG_HOME/Tolva"
  chmod 700 "$XDG_CONFIG_HOME/Tolva"
  local content
  for content in 'not a lock at all' '1' "$$"; do
    printf '%s\n\377\000' "$content" >"$XDG_CONFIG_HOME/Tolva/quillet.lock"
    rm -f "$WORK/quillet.log"
    start_quillet
    timeout 10 "$QUILLET" || fail "a second start did not hand over (lock '$content')"
    [ "$(instances)" = "$QUILLET_PID" ] || fail "instances: $(instances)"
    stop_quillet TERM
  done
}

case_socket_flood() {
  # A small descriptor limit, as on many desktops, so that a flood would exhaust it.
  (ulimit -n 128 && exec "$QUILLET") >"$WORK/quillet.log" 2>&1 &
  QUILLET_PID=$!
  poll 20 program_started || fail "the program did not start"
  python3 - "$XDG_CONFIG_HOME/Tolva/quillet.socket" <<'PY'
import socket, sys, time
peers = []
for _ in range(600):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(2)
    for attempt in range(200):
        try:
            s.connect(sys.argv[1])
            peers.append(s)
            break
        except BlockingIOError:  # the backlog is full for a moment
            time.sleep(0.005)
        except OSError:
            s.close()
            break
time.sleep(1.0)
for s in peers:
    s.close()
PY
  timeout 15 "$QUILLET" open "tolva://search?q=after-flood" || fail "no hand-over after the flood"
  poll 5 grep -q "Link received: tolva://search" "$WORK/quillet.log" || fail "link not received"
  [ "$(instances)" = "$QUILLET_PID" ] || fail "instances: $(instances)"
  settle
}

# free_display — a display number no X server uses.
free_display() {
  local n
  for n in $(seq $((200 + RANDOM % 300)) 999); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
}

case_start_stop_hundred() {
  # An X server without -noreset and without other clients resets whenever its last client
  # leaves, the harshest case for a start.
  local n i status log
  n=$(free_display)
  Xvfb ":$n" -nolisten tcp -screen 0 640x480x24 >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  poll 10 test -S "/tmp/.X11-unix/X$n" || fail "Xvfb :$n did not start"
  for i in $(seq 1 100); do
    log="$WORK/start-$i.log"
    DISPLAY=":$n" "$QUILLET" >"$log" 2>&1 &
    QUILLET_PID=$!
    poll 20 grep -q "Started; history in" "$log" || fail "start $i: $(cat "$log")"
    status=0
    kill -TERM "$QUILLET_PID"
    wait "$QUILLET_PID" || status=$?
    QUILLET_PID=
    [ "$status" = 0 ] || fail "start $i ended with status $status: $(cat "$log")"
    rm -f "$log"
  done
}

case_display_late() {
  local n
  n=$(free_display)
  # Started by the desktop entry or autostart before the X server listens.
  DISPLAY=":$n" "$QUILLET" open >"$WORK/quillet.log" 2>&1 &
  QUILLET_PID=$!
  sleep 2
  kill -0 "$QUILLET_PID" || fail "gave up before the display came: $(cat "$WORK/quillet.log")"
  Xvfb ":$n" -nolisten tcp -screen 0 640x480x24 >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  poll 20 program_started || fail "did not start once the display came"
  stop_quillet TERM
  # Started from a terminal, it does not wait: one line, status 2.
  local status=0 m
  m=$(free_display)
  DISPLAY=":$m" timeout 10 "$QUILLET" 2>"$WORK/err.txt" || status=$?
  [ "$status" = 2 ] || fail "status $status without a display"
  [ "$(wc -l <"$WORK/err.txt")" = 1 ] || fail "message: $(cat "$WORK/err.txt")"
  grep -q "^quillet: no display (the X server of display :$m is not running" "$WORK/err.txt" \
    || fail "message: $(cat "$WORK/err.txt")"
}

case_display_refuses_gui() {
  # An X server with room for one more client (others hold every other slot): the display
  # check gets it, and the GUI's own connection a moment later is refused. Which count of held
  # slots gives exactly that depends on the server, so several are tried; none may abort.
  local n held status guarded=0
  n=$(free_display)
  Xvfb ":$n" -nolisten tcp -maxclients 64 -screen 0 640x480x24 >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  poll 10 test -S "/tmp/.X11-unix/X$n" || fail "Xvfb :$n did not start"
  for held in 60 61 62 63; do
    python3 - "/tmp/.X11-unix/X$n" "$held" >"$WORK/holder-$held.txt" <<'PY' &
import socket, sys, time
slots = []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    slots.append(s)
print("held", flush=True)
time.sleep(30)
PY
    local holder=$!
    HELPER_PIDS+=($holder)
    poll 10 grep -q held "$WORK/holder-$held.txt" || fail "could not hold $held slots"
    local err="$WORK/err-$held.txt"
    status=0
    DISPLAY=":$n" "$QUILLET" 2>"$err" &
    QUILLET_PID=$!
    poll 10 bash -c "grep -q 'Started; history in' '$err' || ! kill -0 $QUILLET_PID" || true
    kill -TERM "$QUILLET_PID" 2>/dev/null || true
    wait "$QUILLET_PID" || status=$?
    QUILLET_PID=
    kill "$holder"
    wait "$holder" 2>/dev/null || true
    cp "$err" "$WORK/err.txt"
    case $status in
      0) ;;
      2)
        [ "$(wc -l <"$WORK/err.txt")" = 1 ] || fail "with $held slots held: $(cat "$WORK/err.txt")"
        grep -q "^quillet: " "$WORK/err.txt" || fail "message: $(cat "$WORK/err.txt")"
        grep -q "refused the connection while the program started" "$WORK/err.txt" \
          && guarded=1
        ;;
      *) fail "status $status with $held slots held: $(cat "$WORK/err.txt")" ;;
    esac
  done
  [ "$guarded" = 1 ] || fail "no start met a refusal between the display check and the GUI"
}

case_history_modes() {
  # A data folder that already exists open to everyone, and a umask that takes nothing away.
  mkdir -p "$(data_dir)"
  chmod 755 "$(data_dir)"
  umask 000
  start_quillet
  copy_text "private"
  expect_clip 15 '.text == "private"'
  [ "$(stat -c %a "$(data_dir)")" = 700 ] || fail "data folder $(stat -c %a "$(data_dir)")"
  local file
  for file in clips.sqlite clips.sqlite-wal clips.sqlite-shm; do
    [ -e "$(data_dir)/$file" ] || continue
    [ "$(stat -c %a "$(data_dir)/$file")" = 600 ] \
      || fail "$file is $(stat -c %a "$(data_dir)/$file")"
  done
  [ "$(stat -c %a "$XDG_CONFIG_HOME/Tolva/quillet.lock")" = 600 ] || fail "lock not user-only"
}

# Browser copies: a page served on this machine, shown by a real Firefox with a fresh profile.
# Firefox's clipboard hint names only the site; with the desktop's accessibility bus running the
# program finds the page's whole address in the browser's accessibility tree.

BROWSER_GROUPS=()

# in_own_group COMMAND... — starts COMMAND in the background as the leader of a new process
# group, so that it is stopped together with everything it started (see stop_browser_groups).
in_own_group() {
  setsid "$@" &
  BROWSER_GROUPS+=($!)
}

# Keeps the exit status for e2e_cleanup, which reads it from $?.
stop_browser_groups() {
  local status=$? group
  for group in "${BROWSER_GROUPS[@]}"; do
    kill -- "-$group" 2>/dev/null || true
  done
  return "$status"
}

# The exit trap of the browser cases. Written as an and-or list, which errexit leaves alone,
# so that a failed case still reaches e2e_cleanup with its status.
trap_browser_exit() {
  trap 'stop_browser_groups && e2e_cleanup || e2e_cleanup' EXIT
}

# serve_page TITLE TEXT — serves a page on 127.0.0.1 (a free port); sets PAGE_URL.
PAGE_URL=
serve_page() {
  mkdir -p "$WORK/site/notes"
  printf '<!doctype html><html><head><meta charset="utf-8"><title>%s</title></head>
<body><p>%s</p></body></html>\n' "$1" "$2" >"$WORK/site/notes/page.html"
  in_own_group python3 -u -m http.server --bind 127.0.0.1 --directory "$WORK/site" 0 \
    >"$WORK/http.log" 2>&1
  poll 10 grep -q "port [0-9]" "$WORK/http.log" || fail "the page server did not start"
  local port
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/http.log" | head -n1)
  PAGE_URL="http://127.0.0.1:$port/notes/page.html"
  poll 10 curl -sf -o /dev/null "$PAGE_URL" || fail "the page is not served"
}

has_accessibility_bus() { xprop -root AT_SPI_BUS | grep -q 'unix:'; }

# start_accessibility_bus — a session bus and the accessibility bus on it, as a desktop
# session has them.
start_accessibility_bus() {
  command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"
  [ -x /usr/libexec/at-spi-bus-launcher ] || fail "at-spi2-core is not installed"
  in_own_group dbus-daemon --session --nofork --nopidfile --print-address=1 >"$WORK/dbus.address"
  poll 10 test -s "$WORK/dbus.address" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/dbus.address")
  in_own_group /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1
  poll 10 has_accessibility_bus || fail "the accessibility bus did not start"
}

# wait_for_browser TITLE LOG — waits for the page's window (its title begins with TITLE) and
# makes it active; sets BROWSER_WINDOW.
BROWSER_WINDOW=
wait_for_browser() {
  local windows
  windows=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1") \
    || fail "the browser did not show the page: $(tail -n 20 "$2")"
  BROWSER_WINDOW=${windows%%$'\n'*}
  xdotool windowactivate --sync "$BROWSER_WINDOW" || fail "the browser window did not activate"
}

# open_in_firefox URL TITLE — a fresh profile without first-run pages.
open_in_firefox() {
  command -v firefox-esr >/dev/null || fail "firefox-esr is not installed"
  local profile=$WORK/firefox-profile
  mkdir -p "$profile"
  cat >"$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.normandy.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("sidebar.revamp", false);
PREFS
  # GNOME_ACCESSIBILITY: publish the accessibility tree, as under a desktop with it switched on.
  GNOME_ACCESSIBILITY=1 in_own_group firefox-esr --no-remote --new-instance --profile "$profile" \
    "$1" >"$WORK/firefox.log" 2>&1
  wait_for_browser "$2" "$WORK/firefox.log"
}

# open_in_chromium URL TITLE — a fresh profile without first-run pages.
open_in_chromium() {
  command -v chromium >/dev/null || fail "chromium is not installed"
  local sandbox=()
  # The sandbox needs user namespaces, which a root or container test run may not have.
  [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
  in_own_group chromium "${sandbox[@]}" --user-data-dir="$WORK/chromium-profile" --no-first-run \
    --no-default-browser-check --disable-gpu --password-store=basic --disable-sync \
    --disable-background-networking "$1" \
    >"$WORK/chromium.log" 2>&1
  wait_for_browser "$2" "$WORK/chromium.log"
}

# browser_cpu_ticks — processor time (clock ticks) used so far by the browser's processes.
browser_cpu_ticks() {
  local group=${BROWSER_GROUPS[-1]}
  # The command name in stat may hold spaces ("Web Content"); the fields after it do not.
  # Processes may end while they are read.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | sed 's/.*) //' \
    | awk -v g="$group" '$3 == g { t += $12 + $13 } END { print t + 0 }'
}

# browser_is_idle — the browser used under a tenth of a processor over the last second.
browser_is_idle() {
  local before
  before=$(browser_cpu_ticks)
  sleep 1
  [ $(($(browser_cpu_ticks) - before)) -le $(($(getconf CLK_TCK) / 10)) ]
}

# copy_page_text — selects the page's text and copies it, as a user does.
copy_page_text() {
  # A click in the page gives it the keyboard focus (not the address bar).
  xdotool mousemove --window "$BROWSER_WINDOW" 200 300 click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool key --clearmodifiers ctrl+c
}

# copied_with_page_address BROWSER — with the accessibility bus running, a copy from the page
# records its whole address and its title.
copied_with_page_address() {
  trap_browser_exit
  start_accessibility_bus
  serve_page "Field Notes" "Herons nest in the reeds by the old mill."
  "open_in_$1" "$PAGE_URL" "Field Notes"
  start_quillet
  # A browser that is still starting up may be too busy to answer within the source budget
  # (the copy then keeps the site); users copy from a browser that has settled.
  poll 30 browser_is_idle || fail "the browser never settled"
  copy_page_text
  expect_clip 20 '.text | test("Herons nest in the reeds")'
  local filter='.text | test("Herons nest")'
  [ "$(clip_field "$filter" sourceURL)" = "$PAGE_URL" ] \
    || fail "source address $(clip_field "$filter" sourceURL), expected $PAGE_URL; $(clips_json)"
  [ "$(clip_field "$filter" sourceTitle)" = "Field Notes" ] \
    || fail "source title $(clip_field "$filter" sourceTitle)"
}

case_firefox_page_address() { copied_with_page_address firefox; }

# Chromium's clipboard hint holds the whole address already.
case_chromium_page_address() { copied_with_page_address chromium; }

# Without an accessibility bus the site from the clipboard hint is what is known.
case_firefox_without_accessibility_bus() {
  trap_browser_exit
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
  serve_page "Field Notes" "Herons nest in the reeds by the old mill."
  open_in_firefox "$PAGE_URL" "Field Notes"
  start_quillet
  copy_page_text
  expect_clip 20 '.text | test("Herons nest in the reeds")'
  local filter='.text | test("Herons nest")' origin=${PAGE_URL%/notes/page.html}
  [[ "$(clip_field "$filter" sourceURL)" =~ ^$origin/?$ ]] \
    || fail "source address $(clip_field "$filter" sourceURL), expected $origin"
  [ "$(clip_field "$filter" sourceTitle)" = "Field Notes" ] \
    || fail "source title $(clip_field "$filter" sourceTitle)"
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

# start_line_edit [--rich] — the Qt text field of the tests (QUILLET_LINE_EDIT_HELPER), started
# and given the keyboard; --rich makes it a rich-text field.
EDIT_LOG=
start_line_edit() {
  [ -x "${QUILLET_LINE_EDIT_HELPER:-}" ] || fail "QUILLET_LINE_EDIT_HELPER names no program"
  EDIT_LOG=$(mktemp "$WORK/edit.XXXXXX")
  "$QUILLET_LINE_EDIT_HELPER" "$@" >"$EDIT_LOG" 2>&1 &
  HELPER_PIDS+=($!)
  poll 10 grep -q "^window " "$EDIT_LOG" || fail "the line edit did not start"
  EDIT_WINDOW=$(sed -n 's/^window //p' "$EDIT_LOG" | head -n1)
  poll 10 edit_has_keyboard || fail "the line edit did not get the keyboard"
}

edit_has_keyboard() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$EDIT_WINDOW" ] && return 0
  timeout 2 xdotool windowactivate "$EDIT_WINDOW" >/dev/null 2>&1 || true
  return 1
}

# The line edit's text after its latest change.
edit_text() { sed -n 's/^text //p' "$EDIT_LOG" | tail -n1; }
edit_shows() { [ "$(edit_text)" = "$1" ]; }

shortcut_logged() { grep -q "$1" "$WORK/quillet.log"; }

case_shortcut_paste() {
  start_quillet
  copy_text "first copy"
  expect_clip 10 '.text == "first copy"'
  copy_text "second copy"
  expect_clip 10 '.text == "second copy"'
  start_line_edit

  xdotool key ctrl+alt+v
  poll 10 edit_shows "second copy" || fail "latest clip not pasted; field: '$(edit_text)'"
  xdotool key ctrl+alt+b
  poll 10 edit_shows "second copyfirst copy" || fail "second clip not pasted; field: '$(edit_text)'"
  # Everything before the marker has been handled: the pastes added no clip.
  settle
  expect_count 3

  xdotool key ctrl+alt+p
  poll 10 shortcut_logged "Capture paused" || fail "the pause shortcut did nothing"
  start_owner "UTF8_STRING:=copied while paused"
  poll 10 owner_was_asked || fail "the program never read the copy"
  # Nothing positive to wait for while paused: give the capture task a moment to run.
  sleep 1
  xdotool key ctrl+alt+p
  poll 10 shortcut_logged "Capture resumed" || fail "the pause shortcut did not resume"
  settle
  if has_clip '.text == "copied while paused"'; then fail "a copy made while paused was recorded"; fi
  expect_count 4
}

# Snippet keywords typed into a GTK field that we did not write (zenity), with the desktop's
# accessibility bus running so that the field's role can be asked.

# with_snippet TEXT KEYWORD — records TEXT as a copy, gives its clip KEYWORD in the history file
# while the program is stopped (as the settings window will), and starts the program again
# with the clipboard holding "previous clipboard"; waits until it listens to the keyboard.
with_snippet() {
  start_quillet
  copy_text "$1"
  expect_clip 10 ".text == \"$1\""
  stop_quillet TERM
  python3 - "$(data_dir)/clips.sqlite" "$1" "$2" <<'PY' || fail "the keyword was not set"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
with db:
    changed = db.execute("UPDATE clip SET keyword = ? WHERE text = ?", (sys.argv[3], sys.argv[2])).rowcount
sys.exit(0 if changed == 1 else 1)
PY
  copy_text "previous clipboard"
  start_quillet
  poll 10 shortcut_logged "Listening to the keyboard" || fail "the program does not listen to keys"
}

# start_zenity ARGS... — a zenity dialog whose answer goes to $ZENITY_OUT; waits until its window
# has the keyboard.
ZENITY_OUT=
start_zenity() {
  command -v zenity >/dev/null || fail "zenity is not installed"
  ZENITY_OUT=$(mktemp "$WORK/zenity.XXXXXX")
  GNOME_ACCESSIBILITY=1 zenity "$@" --title "Snippet field" >"$ZENITY_OUT" 2>"$WORK/zenity.log" &
  HELPER_PIDS+=($!)
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Snippet field$" | head -n1) \
    || fail "zenity did not show its window"
  poll 10 bash -c "[ \"\$(xdotool getactivewindow)\" = $window ] || { xdotool windowactivate $window; false; }" \
    || fail "zenity did not get the keyboard"
}

# zenity_answer — presses Return and prints what the field held.
zenity_answer() {
  xdotool key Return
  poll 10 test -s "$ZENITY_OUT" || fail "zenity gave no answer"
  cat "$ZENITY_OUT"
}

case_snippet_expansion() {
  trap_browser_exit
  start_accessibility_bus
  with_snippet "Kind regards, Ada" ";sig"
  start_zenity --entry --text "Message"
  xdotool type --delay 40 "Hello ;sig"
  poll 10 shortcut_logged "Expanded a snippet keyword" || fail "the keyword was not expanded"
  # The previous clipboard text is put back 0.3 s after the paste.
  poll 5 bash -c '[ "$(timeout 2 xclip -o -selection clipboard)" = "previous clipboard" ]' \
    || fail "the clipboard holds '$(clipboard_text)'"
  local answer
  answer=$(zenity_answer)
  [ "$answer" = "Hello Kind regards, Ada" ] || fail "the field holds '$answer'"
  # The expansion recorded nothing: the snippet's copy and the marker are the history (the
  # clipboard's text at start-up is never recorded).
  settle
  expect_count 2
}

case_snippet_in_password_field() {
  trap_browser_exit
  start_accessibility_bus
  with_snippet "Kind regards, Ada" ";sig"
  start_zenity --password
  xdotool type --delay 40 ";sig"
  poll 10 shortcut_logged "a password field has the focus" || fail "the password field was not recognised"
  local answer
  answer=$(zenity_answer)
  [ "$answer" = ";sig" ] || fail "the password field holds '$answer'"
  [ "$(clipboard_text)" = "previous clipboard" ] || fail "the clipboard holds '$(clipboard_text)'"
}

# Automation links: `quillet open LINK` and xdg-open hand a link to the running program.

repository_root() { (cd "$here/../.." && pwd); }

clipboard_text() { timeout 2 xclip -o -selection clipboard; }
clipboard_shows() { [ "$(clipboard_text)" = "$1" ]; }

# clips_state — every clip with all its fields, to tell that nothing recorded changed.
clips_state() { clips_json | jq -c 'sort_by(.id)'; }

links_received() { [ "$(grep -c "Link received" "$WORK/quillet.log")" -ge "$1" ]; }

# open_link LINK — `quillet open LINK`, handed to the running program.
open_link() { "$QUILLET" open "$1" || fail "quillet open $1 failed"; }

# start_with_two_clips — the program with "first copy" and, newer, "second copy".
start_with_two_clips() {
  start_quillet
  copy_text "first copy"
  expect_clip 10 '.text == "first copy"'
  copy_text "second copy"
  expect_clip 10 '.text == "second copy"'
}

case_link_paste() {
  start_with_two_clips
  start_line_edit
  open_link 'tolva://paste?index=2'
  poll 10 edit_shows "first copy" || fail "the second clip was not pasted; field: '$(edit_text)'"
  # The pasted clip is now the most recently used: the second one is the other.
  open_link 'quillet://paste?index=2'
  poll 10 edit_shows "first copysecond copy" \
    || fail "quillet:// did not paste the second clip; field: '$(edit_text)'"
  # copy only puts the clip on the clipboard.
  open_link 'tolva://copy?index=2'
  poll 10 clipboard_shows "first copy" || fail "copy did not reach the clipboard: '$(clipboard_text)'"
  sleep 0.5
  edit_shows "first copysecond copy" || fail "copy typed into the field: '$(edit_text)'"
  settle
  expect_count 3
}

# With the desktop entry installed as a user would (scripts/install-desktop-entry), xdg-open
# hands the link to the running program.
case_link_xdg_open() {
  command -v xdg-open >/dev/null || fail "xdg-utils is not installed"
  "$(repository_root)/scripts/install-desktop-entry" "$QUILLET" >"$WORK/install.log" 2>&1 \
    || fail "the desktop entry did not install: $(cat "$WORK/install.log")"
  start_with_two_clips
  start_line_edit
  # Should the handler not be found, xdg-open would try a browser: BROWSER makes that fail.
  BROWSER=false xdg-open 'tolva://paste?index=2' || fail "xdg-open did not open the link"
  poll 10 edit_shows "first copy" || fail "the link did not paste; field: '$(edit_text)'"
}

# Links that are no command, or name no clip, change nothing: no paste, no new clipboard, no
# change to any recorded clip.
case_link_bad_input() {
  start_with_two_clips
  start_line_edit
  local before link links=(
    'tolva://unknown?index=1'
    'tolva://paste?index=99999999999999999999'
    'tolva://paste?index=4294967297'
    'tolva://paste?index=5'
    'tolva://copy?index=3'
    'tolva://snippet?keyword=nothing'
    'TOLVA://paste?index=1'
    'https://example.com/?index=1'
  )
  before=$(clips_state)
  for link in "${links[@]}"; do open_link "$link"; done
  poll 10 links_received "${#links[@]}" || fail "the program did not receive every link"
  # Past any check of the active window and the pause before a paste keystroke.
  sleep 1
  [ -z "$(edit_text)" ] || fail "a bad link pasted '$(edit_text)'"
  clipboard_shows "second copy" || fail "a bad link changed the clipboard: '$(clipboard_text)'"
  [ "$(clips_state)" = "$before" ] || fail "a bad link changed the history: $(clips_state)"
}

# expect_refused COMMAND BEFORE — the link was refused, the user told, and nothing changed.
expect_refused() {
  poll 10 grep -q "Refused a $1 link" "$WORK/quillet.log" \
    || fail "the $1 link was not refused while the browser was in front"
  grep -q "Telling the user: Quillet ignored a link" "$WORK/quillet.log" || fail "the user was not told"
  sleep 1
  clipboard_shows "$3" || fail "the refused link changed the clipboard: '$(clipboard_text)'"
  [ "$(clips_state)" = "$2" ] || fail "the refused link changed the history: $(clips_state)"
}

# A link opened while Firefox is the active window is refused; the same link from another
# window pastes.
case_link_refused_in_browser() {
  trap_browser_exit
  serve_page "Field Notes" "Herons nest in the reeds by the old mill."
  start_with_two_clips
  open_in_firefox "$PAGE_URL" "Field Notes"
  local before
  before=$(clips_state)
  open_link 'tolva://paste?index=2'
  expect_refused paste "$before" "second copy"
  start_line_edit
  open_link 'tolva://paste?index=2'
  poll 10 edit_shows "first copy" || fail "the link did not paste outside the browser"
}

# A browser the program does not know by name (here Firefox under a desktop entry of another
# name) is told by the web page its accessibility tree shows.
case_link_refused_in_web_page() {
  trap_browser_exit
  install_desktop_entry quillet-e2e-pages Navigator "Pages"
  start_accessibility_bus
  serve_page "Field Notes" "Herons nest in the reeds by the old mill."
  open_in_firefox "$PAGE_URL" "Field Notes"
  start_quillet
  copy_text "other copy"
  expect_clip 10 '.text == "other copy"'
  poll 30 browser_is_idle || fail "the browser never settled"
  copy_page_text
  expect_clip 20 '.text | test("Herons nest in the reeds")'
  [ "$(clip_field '.text | test("Herons nest")' sourceAppBundleID)" = quillet-e2e-pages ] \
    || fail "Firefox was not taken for the Pages entry: $(clips_json)"
  local before copied
  before=$(clips_state)
  copied=$(clipboard_text)
  open_link 'tolva://copy?index=2'
  expect_refused copy "$before" "$copied"
}

# zenity's GTK entry (a text field we did not write), given the keyboard; its text is printed to
# ZENITY_OUT when Return closes it.
ZENITY_OUT=
start_zenity_entry() {
  ZENITY_OUT=$(mktemp "$WORK/zenity.XXXXXX")
  zenity --entry --title "stack target" >"$ZENITY_OUT" 2>"$WORK/zenity.log" &
  HELPER_PIDS+=($!)
  poll 15 zenity_has_keyboard || fail "the zenity entry did not get the keyboard"
}

zenity_has_keyboard() {
  local window
  window=$(xdotool search --onlyvisible --name '^stack target$' 2>/dev/null | head -n1)
  [ -n "$window" ] || return 1
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
  timeout 2 xdotool windowactivate "$window" >/dev/null 2>&1 || true
  return 1
}

case_paste_stack() {
  local out status
  # Nothing runs: the command says so and starts nothing.
  set +e
  out=$("$QUILLET" stack 1 2>&1)
  status=$?
  set -e
  [ "$status" = 1 ] && grep -q "Quillet is not running" <<<"$out" \
    || fail "stack without a running program: status $status, '$out'"
  [ -z "$(instances)" ] || fail "stack started a program"

  start_quillet
  copy_texts one two three
  start_zenity_entry

  # Newest first: positions 3, 2, 1 are one, two, three; 7 is no clip and is skipped.
  "$QUILLET" stack 3 7 2 1 >"$WORK/stack.out" 2>&1 || fail "stack failed: $(cat "$WORK/stack.out")"
  grep -q "Stacked 3 clips" "$WORK/stack.out" || fail "stack said: $(cat "$WORK/stack.out")"
  poll 10 grep -q "Paste stack of 3 clips started" "$WORK/quillet.log" || fail "no stack started"
  # Three presses paste the three clips; the fourth finds the stack over and pastes the clipboard
  # as the last one left it; Ctrl+Shift+V is no paste in a GTK entry and is never caught.
  xdotool key ctrl+v ctrl+shift+v ctrl+v ctrl+v
  poll 10 grep -q "Paste stack finished" "$WORK/quillet.log" || fail "the stack did not finish"
  xdotool key ctrl+v
  xdotool key Return
  poll 10 test -s "$ZENITY_OUT" || fail "zenity printed nothing: $(cat "$WORK/zenity.log")"
  [ "$(cat "$ZENITY_OUT")" = "onetwothreethree" ] \
    || fail "the field holds '$(cat "$ZENITY_OUT")', not onetwothreethree"

  # No clip at any position: nothing changes.
  set +e
  out=$("$QUILLET" stack 9 12 2>&1)
  status=$?
  set -e
  [ "$status" = 1 ] && grep -q "nothing stacked" <<<"$out" \
    || fail "stack of missing positions: status $status, '$out'"
  poll 10 grep -q "nothing stacked" "$WORK/quillet.log" || fail "the program did not skip them"

  # The pastes added no clip.
  settle
  expect_count 4
}

# Pasting into programs we did not write: a GTK entry (zenity), terminal emulators
# (xfce4-terminal, lxterminal and xterm, which paste with Ctrl+Shift+V), and the Qt text fields
# of the tests.

# active_class_is NAME — the active window's WM_CLASS names NAME (instance or class).
active_class_is() {
  local active
  active=$(xdotool getactivewindow 2>/dev/null) || return 1
  xprop -id "$active" WM_CLASS | grep -qi "\"$1\""
}

# zenity_paste SHORTCUT — opens a GTK entry, presses SHORTCUT in it, then OK; the entry's text
# is then in ZENITY_TEXT.
ZENITY_TEXT=
zenity_paste() {
  local out="$WORK/zenity.$RANDOM"
  zenity --entry --title "E2E entry" --text "Paste here" >"$out" 2>/dev/null &
  local pid=$!
  HELPER_PIDS+=($pid)
  poll 15 active_class_is zenity || fail "the GTK entry did not get the keyboard"
  xdotool key "$1"
  # WORKAROUND: a GTK entry shows nothing outside its window until OK, and OK pressed before
  # the entry has read the clipboard would close it empty: give the paste ample time.
  sleep 1
  xdotool key Return
  poll 10 test ! -e "/proc/$pid" || fail "the GTK entry did not close on Return"
  ZENITY_TEXT=$(cat "$out")
}

# The latest and the second clip reach a GTK entry. The pastes are not recorded as copies: no
# new row, no copy count raised.
case_paste_gtk_field() {
  start_quillet
  copy_text "gtk first"
  expect_clip 10 '.text == "gtk first"'
  copy_text "gtk second"
  expect_clip 10 '.text == "gtk second"'

  zenity_paste ctrl+alt+v
  [ "$ZENITY_TEXT" = "gtk second" ] || fail "latest clip not pasted into the GTK entry: '$ZENITY_TEXT'"
  zenity_paste ctrl+alt+b
  [ "$ZENITY_TEXT" = "gtk first" ] || fail "second clip not pasted into the GTK entry: '$ZENITY_TEXT'"

  # An own write recorded again would add no row (the text is known) but raise its copy count.
  settle
  expect_count 3
  [ "$(clips_json | jq '[.[].copyCount] | add')" = 3 ] \
    || fail "a paste was counted as a copy: $(clips_json)"
}

TERMINAL_OUT=
# start_terminal CLASS COMMAND... — runs the terminal COMMAND, whose shell is to run
# "sh $TERMINAL_READER": it writes every byte it gets, as it gets it (line buffering off), to
# TERMINAL_OUT. Waits until a window of CLASS has the keyboard and the reader runs.
TERMINAL_READER=
start_terminal() {
  local class=$1
  shift
  TERMINAL_OUT="$WORK/terminal.out"
  TERMINAL_READER="$WORK/reader.sh"
  : >"$TERMINAL_OUT"
  rm -f "$TERMINAL_OUT.ready"
  printf 'stty -icanon -echo; : >"%s.ready"; exec cat >"%s"\n' "$TERMINAL_OUT" "$TERMINAL_OUT" \
    >"$TERMINAL_READER"
  "$@" >"$WORK/terminal.log" 2>&1 &
  HELPER_PIDS+=($!)
  poll 20 active_class_is "$class" || fail "the terminal did not get the keyboard"
  poll 10 test -e "$TERMINAL_OUT.ready" || fail "the terminal's reader did not start"
}

terminal_shows() { [ "$(cat "$TERMINAL_OUT")" = "$1" ]; }

# paste_into_terminal CLASS COMMAND... — a terminal takes Ctrl+V as a control character: it
# must be told Ctrl+Shift+V, found by its WM_CLASS, also with the shortcut's Ctrl+Alt still
# held when the shortcut fires.
paste_into_terminal() {
  start_quillet
  copy_text "echo one"
  expect_clip 10 '.text == "echo one"'
  copy_text "echo two"
  expect_clip 10 '.text == "echo two"'
  start_terminal "$@"

  xdotool key ctrl+alt+v
  poll 10 terminal_shows "echo two" || fail "latest clip not pasted: '$(cat "$TERMINAL_OUT")'"
  xdotool key ctrl+alt+b
  poll 10 terminal_shows "echo twoecho one" \
    || fail "second clip not pasted: '$(cat "$TERMINAL_OUT")'"
  # Ctrl+Alt held down across the paste. The clip pasted last is the latest now.
  xdotool keydown ctrl+alt key v keyup ctrl+alt
  poll 10 terminal_shows "echo twoecho oneecho one" \
    || fail "not pasted while the shortcut's keys were held: '$(cat "$TERMINAL_OUT")'"
  sleep 1
  expect_count 2
}

case_paste_terminal() {
  paste_into_terminal xfce4-terminal \
    xfce4-terminal --disable-server --title "E2E terminal" -x sh "$WORK/reader.sh"
}

case_paste_lxterminal() {
  paste_into_terminal lxterminal lxterminal --no-remote -t "E2E terminal" -e "sh $WORK/reader.sh"
}

# One-by-one pasting in a terminal: the stack advances on the terminal's paste chord,
# Ctrl+Shift+V, while Ctrl+V reaches the terminal as the control character it is there and leaves
# the stack where it was. The reader shows every byte as it arrives, so each press is awaited.
case_paste_stack_terminal() {
  start_quillet
  copy_texts one two three
  start_terminal xfce4-terminal \
    xfce4-terminal --disable-server --title "E2E terminal" -x sh "$WORK/reader.sh"

  "$QUILLET" stack 3 2 1 >"$WORK/stack.out" 2>&1 || fail "stack failed: $(cat "$WORK/stack.out")"
  poll 10 grep -q "Paste stack of 3 clips started" "$WORK/quillet.log" || fail "no stack started"
  local ctrl_v
  ctrl_v=$(printf '\026')
  local -a steps=(
    "ctrl+shift+v:one"
    "ctrl+v:one$ctrl_v"
    "ctrl+shift+v:one${ctrl_v}two"
    "ctrl+shift+v:one${ctrl_v}twothree"
    # The stack is over: the clipboard holds the last clip.
    "ctrl+shift+v:one${ctrl_v}twothreethree"
  )
  local step
  for step in "${steps[@]}"; do
    xdotool key "${step%%:*}"
    poll 10 terminal_shows "${step#*:}" \
      || fail "after ${step%%:*} the terminal got '$(cat -v "$TERMINAL_OUT")'"
  done
  grep -q "Paste stack finished" "$WORK/quillet.log" || fail "the stack did not finish"

  # The pastes added no clip.
  settle
  expect_count 4
}

# A window class that is not on the list of terminals is treated as one once it is named in the
# settings file: xterm run under a name and class of its own, bound to paste on exactly
# Ctrl+Shift+V.
case_paste_terminal_from_settings() {
  write_settings "terminalWindowClasses=E2EShell"
  start_quillet
  copy_text "listed by the user"
  expect_clip 10 '.text == "listed by the user"'
  # WORKAROUND: xterm has no clipboard paste on a key by default; with "!" this binding takes
  # exactly Ctrl+Shift+V, so a Ctrl+V would paste nothing.
  start_terminal E2EShell xterm -name e2eshell -class E2EShell \
    -xrm 'E2EShell*VT100.translations: #override !Shift Ctrl <Key>v: insert-selection(CLIPBOARD)' \
    -e sh "$WORK/reader.sh"
  xdotool key ctrl+alt+v
  poll 10 terminal_shows "listed by the user" \
    || fail "not pasted with Ctrl+Shift+V: '$(cat "$TERMINAL_OUT")'"
}

edit_formatted() { sed -n 's/^formatted //p' "$EDIT_LOG" | tail -n1; }
rich_edit_shows() { [ "$(edit_text)" = "$1" ] && [ "$(edit_formatted)" "$2" 0 ]; }
clipboard_targets() { timeout 2 xclip -o -selection clipboard -t TARGETS; }

# An HTML copy goes back as HTML with the plain shortcut and as bare text with the plain-text
# one, into a field that would take the markup.
case_paste_plain_text() {
  start_quillet
  start_owner "UTF8_STRING:=Bold and plain" "text/plain;charset=utf-8:=Bold and plain" \
    "text/html:=<meta charset=\"utf-8\"><b>Bold</b> and plain"
  expect_clip 10 '.text == "Bold and plain"'
  start_line_edit --rich

  xdotool key ctrl+alt+v
  poll 10 rich_edit_shows "Bold and plain" -gt \
    || fail "the HTML was not pasted as formatted text: '$(edit_text)', formatted $(edit_formatted)"
  clipboard_targets | grep -qx text/html || fail "the rich paste offered no HTML: $(clipboard_targets)"

  xdotool key ctrl+a BackSpace
  poll 10 edit_shows "" || fail "the field was not emptied"
  xdotool key ctrl+alt+shift+v
  poll 10 rich_edit_shows "Bold and plain" -eq \
    || fail "the plain paste kept markup: '$(edit_text)', formatted $(edit_formatted)"
  if clipboard_targets | grep -qx 'text/html\|text/rtf'; then
    fail "the plain paste offered formatted text: $(clipboard_targets)"
  fi
  sleep 1
  expect_count 1
}

# Once a clip has been pasted the clipboard is ours and stays served while the program runs:
# the program that made the copy has long exited, and the user pastes again later with the
# application's own Ctrl+V.
case_clipboard_outlives_source() {
  start_quillet
  copy_text "outlives its source"
  expect_clip 10 '.text == "outlives its source"'
  kill "${HELPER_PIDS[-1]}"
  poll 5 sh -c '! timeout 1 xclip -o -selection clipboard >/dev/null 2>&1' \
    || fail "the source's copy is still served"
  start_line_edit
  xdotool key ctrl+alt+v
  poll 10 edit_shows "outlives its source" || fail "not pasted from the history: '$(edit_text)'"
  sleep 2
  xdotool key ctrl+v
  poll 10 edit_shows "outlives its sourceoutlives its source" \
    || fail "the clipboard was not served later: '$(edit_text)'"
  [ "$(timeout 2 xclip -o -selection clipboard)" = "outlives its source" ] \
    || fail "another client cannot read the clipboard"
  expect_count 1
}

# When the program exits owning the clipboard, the desktop's clipboard manager keeps the content.
case_clipboard_handed_over_on_exit() {
  start_manager
  start_quillet
  copy_text "kept after we exit"
  expect_clip 10 '.text == "kept after we exit"'
  start_line_edit
  xdotool key ctrl+alt+v
  poll 10 edit_shows "kept after we exit" || fail "not pasted: '$(edit_text)'"
  grep -q "took over" "$MANAGER_LOG" && fail "the manager took over before the exit"
  kill -TERM "$QUILLET_PID"
  poll 10 test ! -e "/proc/$QUILLET_PID" || fail "the program did not exit"
  poll 5 manager_took_over || fail "the clipboard was not handed to the manager"
  [ "$(timeout 2 xclip -o -selection clipboard -t UTF8_STRING)" = "kept after we exit" ] \
    || fail "the manager does not serve the pasted clip"
  xdotool key ctrl+v
  poll 10 edit_shows "kept after we exitkept after we exit" \
    || fail "the field cannot paste after the exit: '$(edit_text)'"
}

# A pasted picture is offered as the PNG it was copied as, and as a TIFF made when a program
# asks for it; neither is recorded as a new copy.
case_paste_picture() {
  start_quillet
  convert -size 320x200 gradient:navy-orange "$WORK/picture.png"
  copy_with_xclip image/png "$WORK/picture.png"
  expect_clip 15 '.kind == "image" and .imageWidth == 320'
  kill "${HELPER_PIDS[-1]}"
  start_line_edit
  xdotool key ctrl+alt+v
  poll 10 clipboard_offers image/tiff || fail "the picture was not put back: $(clipboard_targets)"
  timeout 5 xclip -o -selection clipboard -t image/png >"$WORK/pasted.png"
  cmp -s "$WORK/picture.png" "$WORK/pasted.png" || fail "the PNG offered is not the one copied"
  timeout 5 xclip -o -selection clipboard -t image/tiff >"$WORK/pasted.tiff"
  [ "$(identify -format '%m %w %h' "$WORK/pasted.tiff")" = "TIFF 320 200" ] \
    || fail "the TIFF offered is not the picture: $(identify "$WORK/pasted.tiff" 2>&1)"
  [ "$(compare -metric AE "$WORK/picture.png" "$WORK/pasted.tiff" null: 2>&1)" = 0 ] \
    || fail "the TIFF's pixels differ from the picture's"
  settle
  expect_count 2
}

# The panel, opened with its shortcut over a Qt field: typing searches at once (no click), Down
# and Enter paste the chosen clip into the field and close the panel; Escape closes it and
# leaves the field as it was, with the keyboard back in it; losing the keyboard closes it.
panel_window() { xdotool search --onlyvisible --name '^Quillet$' 2>/dev/null | head -n1; }
panel_has_keyboard() {
  local panel
  panel=$(panel_window)
  [ -n "$panel" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$panel" ]
}
panel_gone() { [ -z "$(panel_window)" ]; }
panel_lists() { grep -q "The list shows $1 clips" "$WORK/quillet.log"; }

case_panel_paste() {
  export QT_LOGGING_RULES="app.tolva.Quillet.panel.window.debug=true"
  start_quillet
  copy_texts "alpha report draft" "alpha release notes" "grocery list"
  start_line_edit
  # The user was typing in the field just before: a window manager that prevents focus stealing
  # compares the panel's request with that input.
  xdotool type --delay 40 zz
  poll 10 edit_shows zz || fail "typing into the field did not arrive"
  xdotool key BackSpace BackSpace
  poll 10 edit_shows "" || fail "erasing in the field did not arrive"

  xdotool key super+shift+v
  poll 10 panel_has_keyboard || fail "the panel did not take the keyboard"
  xdotool type --delay 40 alpha
  poll 10 panel_lists 2 || fail "the search did not narrow the list to the two alpha clips"
  xdotool key Down Return
  poll 10 edit_shows "alpha report draft" || fail "the chosen clip was not pasted; field: '$(edit_text)'"
  panel_gone || fail "the panel stayed open after pasting"

  xdotool key super+shift+v
  poll 10 panel_has_keyboard || fail "the panel did not open a second time"
  xdotool type --delay 40 grocery
  xdotool key Escape
  poll 10 panel_gone || fail "Escape did not close the panel"
  poll 10 edit_has_keyboard || fail "the field did not get the keyboard back"
  settle
  edit_shows "alpha report draft" || fail "Escape changed the field: '$(edit_text)'"

  # Another window taking the keyboard (a click elsewhere) closes the panel.
  xdotool key super+shift+v
  poll 10 panel_has_keyboard || fail "the panel did not open a third time"
  # As a click would come: after the panel has been seen.
  sleep 0.3
  xdotool windowactivate "$EDIT_WINDOW"
  poll 10 panel_gone || fail "the panel stayed open after losing the keyboard"
  # The paste added no clip (the fourth is the settle marker).
  expect_count 4
}

# Ctrl-click three rows of the panel: Enter pastes them joined, in the order they were picked.
case_panel_stack_paste() {
  write_settings "pasteSeparator=space"
  start_quillet
  copy_texts one two three
  start_line_edit

  xdotool key super+shift+v
  poll 10 panel_has_keyboard || fail "the panel did not take the keyboard"
  # xdotool places the pointer from where the window is now: the 0.14 s slide must be over.
  sleep 0.3
  local panel y
  panel=$(panel_window)
  # Rows from the top: three, two, one; picked as three, one, two.
  for y in 130 236 183; do
    xdotool mousemove --window "$panel" 200 "$y" keydown ctrl click 1 keyup ctrl
  done
  xdotool key Return
  poll 10 edit_shows "three one two" || fail "the stack was not pasted joined; field: '$(edit_text)'"
  panel_gone || fail "the panel stayed open after pasting the stack"
}

# Two monitors side by side (RandR monitors on one 2560x800 screen): the panel opens centred on
# the monitor under the pointer, whichever that is.
panel_x() { xdotool getwindowgeometry --shell "$(panel_window)" | sed -n 's/^X=//p'; }
case_panel_second_screen() {
  [ "$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]*\) pixels.*/\1/p')" = 2560x800 ] \
    || fail "the X screen is not 2560x800 (QUILLET_XVFB_SCREEN)"
  xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null
  xrandr --setmonitor right 1280/338x800/211+1280+0 none >/dev/null
  start_quillet
  copy_text "on either screen"
  expect_clip 10 '.text == "on either screen"'
  start_line_edit
  local x
  # Centred: (1280 - 960) / 2 = 160 from the monitor's left edge.
  for pointer in "1900 300:1440" "300 300:160"; do
    xdotool mousemove ${pointer%%:*}
    xdotool key super+shift+v
    poll 10 panel_has_keyboard || fail "the panel did not open with the pointer at ${pointer%%:*}"
    x=$(panel_x)
    [ "$x" = "${pointer##*:}" ] \
      || fail "with the pointer at ${pointer%%:*} the panel is at x=$x, not ${pointer##*:}"
    xdotool key Escape
    poll 10 panel_gone || fail "Escape did not close the panel"
  done
}

# Dragging a picture out of the panel onto a drop target we did not write (yad's drop box, which
# prints the dropped addresses decoded): the target receives the address of a PNG file of the
# picture's size, the panel still takes keys afterwards, and dragging records nothing and
# changes nothing that was recorded.
drop_target_got_file() { grep -q '^file://' "$DROP_LOG"; }
case_panel_drag_image() {
  export QT_LOGGING_RULES="app.tolva.Quillet.panel.window.debug=true"
  start_quillet
  convert -size 320x200 gradient:navy-orange "$WORK/picture.png"
  copy_with_xclip image/png "$WORK/picture.png"
  expect_clip 15 '.kind == "image" and .imageWidth == 320'
  kill "${HELPER_PIDS[-1]}"
  local before
  before=$(clips_state)

  # Below the panel, which covers the middle of the 1280x800 screen from y=72 to y=632.
  DROP_LOG=$WORK/drop.log
  yad --dnd --title="Drop target" --text="Drop here" --geometry=400x120+440+660 \
    >"$DROP_LOG" 2>"$WORK/yad.log" &
  HELPER_PIDS+=($!)
  poll 10 xdotool search --onlyvisible --name '^Drop target$' || fail "the drop box did not open"

  xdotool key super+shift+v
  poll 10 panel_has_keyboard || fail "the panel did not take the keyboard"
  poll 10 panel_lists 1 || fail "the panel does not list the picture"
  local panel x y
  panel=$(panel_window)
  # The first row, then in steps to the middle of the drop box, as a hand would.
  xdotool mousemove --window "$panel" 200 130 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    x=$((360 + step * 35))
    y=$((202 + step * 65))
    xdotool mousemove "$x" "$y"
    sleep 0.05
  done
  xdotool mousemove 640 720
  sleep 0.2
  xdotool mouseup 1
  poll 10 drop_target_got_file || fail "the drop box got no file: '$(cat "$DROP_LOG")' $(cat "$WORK/yad.log")"

  local url path
  url=$(grep -m1 '^file://' "$DROP_LOG" | tr -d '\r')
  path=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$url")
  [ -f "$path" ] || fail "the dropped file $path does not exist"
  [ "$(identify -format '%m %w %h' "$path")" = "PNG 320 200" ] \
    || fail "the dropped file is not the picture: $(identify "$path" 2>&1)"
  cmp -s "$path" "$WORK/picture.png" || fail "the dropped file's bytes differ from the picture's"
  # The panel is still there and takes keys.
  xdotool key Escape
  poll 10 panel_gone || fail "the panel did not close on Escape after the drag"
  [ "$(clips_state)" = "$before" ] || fail "dragging changed the history: $(clips_state)"
}
