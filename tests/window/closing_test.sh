#!/usr/bin/env bash
# Closing the window lets the page store its last edit first: the test page keeps one
# save back until the program asks it to flush, and answers half a second later. Each
# way of ending a windowed run — the window's close button, SIGTERM, SIGINT — must leave
# that save in the store (read back with the program's own rescue command). The page's
# local storage outlives the run, in the data folder. A page whose web process hangs holds
# the window for at most the program's limit, which it logs.
#   closing_test.sh QUORVEL WEB_DIR
# Without Xvfb or the tools it says why and exits 77 (skipped).
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

if [ "${1:-}" != "--inside" ]; then
  for tool in Xvfb xdotool curl python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  run_under_xvfb "$@"
fi

work=$2 quorvel=$3 web=$4
close_window="$(dirname "$0")/close_window.py"
export QUOR_WEB_DIR="$web"
unset DBUS_SESSION_BUS_ADDRESS
web_sandbox_possible || export QUOR_TEST_NO_WEB_SANDBOX=1

# Starts the program in folder $work/$1 and on a port made for it on first use (the page's
# local storage belongs to its origin, port included), and waits for the page's first save;
# sets pid, win and dir.
start() {
  dir="$work/$1"
  isolate_program "$dir"
  [ -s "$dir/port" ] || free_port >"$dir/port"
  export QUOR_PORT=$(cat "$dir/port")
  "$quorvel" 2>>"$dir/err" &
  pid=$!
  loaded() { curl -s --max-time 5 "http://127.0.0.1:$QUOR_PORT/api/workspace/latest" | grep -q '"stage":"loaded"'; }
  limit=120 eventually window_of $pid >/dev/null && eventually loaded || {
    fail "$1: the page did not load"
    cat "$dir/err" >&2
    return 1
  }
  win=$(window_of $pid)
}

stored() { QUOR_DATA_DIR="$dir/data" "$quorvel" workspace export; }

# case, how the run is ended
cases=(
  "close-button|python3 $close_window \$win"
  "sigterm|kill -TERM \$pid"
  "sigint|kill -INT \$pid"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*} end=${entry#*|}
  start "$name" || { kill -KILL $pid 2>/dev/null; continue; }
  eval "$end"
  ends_with $pid 0 || { fail "$name: the program did not end with status 0"; kill -KILL $pid; continue; }
  [[ $(stored) == *'"stage":"flushed"'* ]] ||
    fail "$name: the page's last save is not in the store: $(stored)"
done

# What the page kept in its local storage is there in the next run.
if start close-button; then
  [[ $(stored) == *'"runsBefore":1'* ]] || fail "the page's local storage was lost: $(stored)"
  [ -d "$dir/data/webview" ] || fail "no website data in the data folder: $(ls "$dir/data")"
  kill -TERM $pid
  ends_with $pid 0 || { fail "second run: the program did not end with status 0"; kill -KILL $pid; }
fi

# A web process that answers nothing: the window closes after the limit, with a log line.
if start hung; then
  engine=$(web_engine_processes $pid | awk '$2 == "WebKitWebProces" { print $1 }')
  [ -n "$engine" ] || fail "hung: no web process found"
  kill -STOP $engine
  python3 "$close_window" "$win"
  ends_with $pid 0 || { fail "hung: the program did not end after the limit"; kill -KILL $pid; }
  grep -q 'window: the page did not finish saving' "$dir/err" ||
    fail "hung: no log line for the limit: $(cat "$dir/err")"
  kill -CONT $engine 2>/dev/null
fi

[ $failures -eq 0 ] || exit 1
echo "closing test passed"
