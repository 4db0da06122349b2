#!/usr/bin/env bash
# A windowed start run as root, with a session bus that cannot be reached, writes nothing
# into the root folder: neither the first instance (whose web view starts its sandbox)
# nor a second one that finds the port taken (which shows its dialog and starts no web
# view at all).
#   root_folder_test.sh QUORVEL WEB_DIR
# Skipped (exit 77), with the reason, when not run as root, without Xvfb or its tools, or
# where the web view's sandbox cannot start.
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

if [ "${1:-}" != "--inside" ]; then
  [ "$(id -u)" = 0 ] || skip "not run as root (the fault needs a process that may write to /)"
  for tool in Xvfb xdotool curl bwrap; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  web_sandbox_possible || skip "the web view's sandbox cannot start in this container"
  run_under_xvfb "$@"
fi

work=$2 quorvel=$3 web=$4
isolate_program "$work"
port=$(free_port)
export QUOR_PORT=$port QUOR_WEB_DIR="$web"
bus=/quorvel-test-bus-$$
[ ! -e "$bus" ] || skip "$bus exists"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"

root_before=$(ls -A /)
"$quorvel" 2>"$work/first.err" &
first=$!
limit=120 eventually window_of $first >/dev/null || fail "the first instance showed no window"
loaded() { curl -s --max-time 5 "http://127.0.0.1:$port/api/workspace/latest" | grep -q '"stage":"loaded"'; }
eventually loaded || fail "the page never saved: its web view did not start"

"$quorvel" 2>"$work/second.err" &
second=$!
if limit=120 eventually window_of $second >/dev/null; then
  engine=$(web_engine_processes $second)
  [ -z "$engine" ] || fail "the second instance started a web view's processes: $engine"
  kill -TERM $second
  ends_with $second 1 || { fail "the second instance did not end on SIGTERM"; kill -KILL $second; }
else
  fail "the second instance showed no dialog"
  kill -KILL $second
fi
kill -TERM $first
ends_with $first 0 || { fail "the first instance did not end on SIGTERM"; kill -KILL $first; }

root_after=$(ls -A /)
if [ "$root_after" != "$root_before" ]; then
  fail "the root folder changed: $(diff <(echo "$root_before") <(echo "$root_after") | grep '^[<>]' | tr '\n' ' ')"
  # What this run left behind, so that the machine's other programs are not misled by it.
  [[ $root_before != *.flatpak-info* && -f /.flatpak-info && ! -s /.flatpak-info ]] &&
    rm -f /.flatpak-info
fi

if [ $failures -gt 0 ]; then
  echo "--- first instance's log" >&2
  cat "$work/first.err" >&2
  echo "--- second instance's log" >&2
  cat "$work/second.err" >&2
  exit 1
fi
echo "root folder test passed"
