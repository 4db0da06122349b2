# Shared by the window tests: sourced, not run.

skip() {
  echo "${0##*/}: skipped: $*" >&2
  exit 77
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

source "$(dirname "${BASH_SOURCE[0]}")/../xvfb_display.sh"

# Re-runs the calling script on a virtual X screen of its own with `--inside WORK ARGS...`,
# WORK being a fresh folder removed afterwards, then exits with its status.
run_under_xvfb() {
  local work status
  work=$(mktemp -d)
  trap 'kill "$XVFB_PID" 2>/dev/null; rm -rf "$work"' EXIT
  start_xvfb "$work" || skip "Xvfb did not start: $(head -c 300 "$work/xvfb.err")"
  "$0" --inside "$work" "$@"
  status=$?
  exit "$status"
}

# Polls "$@" every 0.2 s for up to $limit seconds (generous: a sanitizer build on a busy
# machine takes a good while to start a web view).
limit=30
eventually() {
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000)) # below the ephemeral range of outgoing connections
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }

# Waits up to 30 s for process $1 to end, then tells whether it ended with status $2.
ends_with() {
  local end=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
  wait "$1"
  [ $? -eq "$2" ]
}

descendants() {
  local p
  for p in $(pgrep -P "$1"); do
    echo "$p"
    descendants "$p"
  done
}

# The web view's processes among $1's descendants, one "pid name" a line.
web_engine_processes() {
  local p name
  for p in $(descendants "$1"); do
    name=$(cat "/proc/$p/comm" 2>/dev/null)
    case $name in WebKit* | bwrap | xdg-dbus-proxy) echo "$p $name" ;; esac
  done
}

# The program's environment for a test run in folder $1: its own home, data and XDG
# folders, and the sanitizers' settings for a window.
isolate_program() {
  mkdir -p "$1/home" "$1/data"
  export HOME="$1/home" XDG_DATA_HOME="$1/share" XDG_CONFIG_HOME="$1/config" \
    XDG_CACHE_HOME="$1/cache" QUOR_DATA_DIR="$1/data" NO_AT_BRIDGE=1
  unset WAYLAND_DISPLAY
  # GTK keeps caches for the life of the process, which the leak checker would report.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/ubsan.supp"
}

# Whether the web process's sandbox can start here (it needs user namespaces).
web_sandbox_possible() {
  bwrap --unshare-all --die-with-parent --ro-bind / / true 2>/dev/null
}
