# Shared helpers of the end-to-end cases. Sourced by run.sh; every function fails the case
# (exit status 1, with the program's log) when its expectation is not met in time.

E2E_CASE=
QUILLET=
OWNER=
WORK=
QUILLET_PID=
HELPER_PIDS=()

e2e_init() {
  E2E_CASE=$1
  QUILLET=$2
  OWNER=$3
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillet-e2e.XXXXXX")
  export HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config
  export XDG_CACHE_HOME=$WORK/cache XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM QUILLET_STALL_LOG
  export QT_LOGGING_RULES="app.tolva.Quillet.*.debug=false;app.tolva.Quillet.*.info=true"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL $E2E_CASE (status $status); program log:" >&2
    cat "$WORK"/quillet*.log >&2 2>/dev/null || true
  fi
  for pid in "${HELPER_PIDS[@]}" $QUILLET_PID; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}

fail() {
  echo "FAIL $E2E_CASE: $*" >&2
  exit 1
}

# poll SECONDS COMMAND... — runs COMMAND every 0.1 s until it succeeds or SECONDS pass.
poll() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  while ! "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

data_dir() { echo "$XDG_DATA_HOME/Tolva"; }
settings_file() { echo "$XDG_CONFIG_HOME/Tolva/Quillet.conf"; }

# write_settings LINE... — the settings file's [General] section, before the program starts.
write_settings() {
  mkdir -p "$XDG_CONFIG_HOME/Tolva"
  { echo "[General]"; printf '%s\n' "$@"; } >"$(settings_file)"
}

program_started() { grep -q "Started; history in" "$WORK/quillet.log"; }

# start_quillet — starts the program and waits until capture runs.
start_quillet() {
  "$QUILLET" >"$WORK/quillet.log" 2>&1 &
  QUILLET_PID=$!
  poll 20 program_started || fail "the program did not start"
}

# Command-line reads of the history.
clips_json() { "$QUILLET" list --json; }
clip_count() { "$QUILLET" count; }

# has_clip JQ_FILTER — true when some clip of `list --json` matches the filter.
has_clip() { clips_json | jq -e "[.[] | select($1)] | length > 0" >/dev/null; }

# expect_clip SECONDS JQ_FILTER — waits until a clip matching the filter is listed.
expect_clip() {
  poll "$1" has_clip "$2" || fail "no clip matching $2; listed: $(clips_json 2>&1 | head -c 2000)"
}

# clip_field JQ_FILTER FIELD — the field of the first clip matching the filter.
clip_field() { clips_json | jq -r "[.[] | select($1)][0].$2"; }

# expect_count N — the history holds exactly N clips.
expect_count() {
  local n
  n=$(clip_count)
  [ "$n" = "$1" ] || fail "expected $1 clips, found $n: $(clips_json 2>&1 | head -c 2000)"
}

# copy_with_xclip TYPE FILE — offers FILE's bytes as TYPE on CLIPBOARD (xclip serves it in the
# background until another client takes the clipboard).
copy_with_xclip() {
  xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  poll 5 clipboard_offers "$1" || fail "xclip did not take the clipboard"
}

clipboard_offers() { timeout 1 xclip -o -selection clipboard -t TARGETS | grep -qx "$1"; }

# copy_text TEXT — an ordinary text copy.
copy_text() {
  local file
  file=$(mktemp "$WORK/text.XXXXXX")
  printf '%s' "$1" >"$file"
  copy_with_xclip UTF8_STRING "$file"
}

# copy_texts TEXT... — copies each text in turn, the next once the last has been recorded.
copy_texts() {
  local text
  for text in "$@"; do
    copy_text "$text"
    expect_clip 10 ".text == $(jq -n --arg t "$text" '$t')"
  done
}

# start_owner ARGS... — the multi-type owner (ClipboardOwner.cpp); waits until it owns the
# clipboard.
OWNER_LOG=
start_owner() {
  OWNER_LOG=$(mktemp "$WORK/owner.XXXXXX")
  "$OWNER" "$@" >"$OWNER_LOG" 2>&1 &
  HELPER_PIDS+=($!)
  poll 10 grep -q "owner ready" "$OWNER_LOG" \
    || fail "the clipboard owner did not start: $(cat "$OWNER_LOG")"
}

# owner_was_asked — the latest owner has been asked for its content.
owner_was_asked() { grep -q "^request " "$OWNER_LOG"; }

# instances — process ids of the programs running with this case's settings folder.
instances() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = quillet ] || continue
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" && echo "$pid"
  done
  return 0
}

# settle — waits until the program has seen the clipboard's current state: a marker copy is
# recorded, so everything copied before it has been handled.
settle() {
  local marker="settle-marker-$RANDOM$RANDOM"
  copy_text "$marker"
  expect_clip 10 ".text == \"$marker\""
}

# A desktop entry so that a window of class CLASS is attributed to the application ID.
install_desktop_entry() {
  local id=$1 class=$2 name=$3
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/$id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$name
Exec=true
StartupWMClass=$class
ENTRY
}

# file_state PATH... — size, modification time and checksum of each file, to compare later.
file_state() {
  local f
  for f in "$@"; do
    if [ -e "$f" ]; then
      echo "$f $(stat -c '%s %Y.%y' "$f") $(md5sum <"$f")"
    else
      echo "$f missing"
    fi
  done
}
