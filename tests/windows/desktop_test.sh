#!/usr/bin/env bash
# The Windows desktop under Wine, drawn on an Xvfb screen:
#   desktop_test.sh QUORVEL_EXE PROBE_EXE BUILD_DIR
# - the editor opens in "Edge" (a stand-in registered under App Paths that records its
#   arguments): app mode on the program's URL with its own profile folder; a second start
#   brings it forward, shows the dialog with exactly the button 退出, and exits 1 once that
#   is clicked; killing "Edge" ends the program with 0;
# - WM_CLOSE to the program's host window: exit 0 and the store closed cleanly;
# - without Edge: the URL goes to the default browser and the notification-area icon's
#   menu quits;
# - the installer (when build-windows holds one): silent install, the installed program
#   answers health, silent uninstall leaves the data folder.
# Screenshots go to BUILD_DIR/test-artifacts/. Exit 77 when Xvfb cannot start.
set -uo pipefail
exe=$1 probe=$2 build=$3
artifacts=$build/test-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
fails=0
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${own_prefix:-}" ] && { wineserver -k 2>/dev/null; rm -rf "$own_prefix"; }
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

source "$(dirname "$0")/../xvfb_display.sh"
start_xvfb "$work" || { echo "SKIP: Xvfb did not start: $(head -c 300 "$work/xvfb.err")"; exit 77; }
pids+=("$XVFB_PID")
# A Wine prefix of the test's own, started once the screen is up, so that Wine's desktop,
# which holds the notification area, runs on this screen. In a prefix whose desktop began
# without a screen (the suite's, or one made before the screen) windows or the
# notification area were missing in about one run in five.
own_prefix=$(mktemp -d)
export WINEPREFIX=$own_prefix/wine
wineboot --init >/dev/null 2>&1

check() { # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fails=$((fails + 1)); fi
}
winpath() { echo "Z:${1//\//\\}"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { # wait_for SECONDS COMMAND...
  local until=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
health() { curl -fsS -m 2 "http://127.0.0.1:$1/api/health" >/dev/null 2>&1; }
# Waits at most SECONDS for a background process; its status, or 124 when it still runs.
wait_status() {
  local pid=$1 until=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $until ]; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && return 124
  wait "$pid"
}
shot() { import -display "$DISPLAY" -window root "$artifacts/$1" 2>/dev/null; }

# Wine's dialog fonts hold no Chinese; a Chinese font of the host stands in, so that the
# screenshots can be read.
cjk=$(fc-list :lang=zh family 2>/dev/null | head -1 | cut -d, -f1)
if [ -n "$cjk" ]; then
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "$cjk" /f >/dev/null 2>&1
  done
fi

edge_dir=$work/edge
mkdir -p "$edge_dir"
cp "$probe" "$edge_dir/msedge.exe"
app_paths='HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
wine reg add "$app_paths" /ve /d "$(winpath "$edge_dir/msedge.exe")" /f >/dev/null 2>&1

# --- Edge in app mode, the second start, the dialog ---------------------------------
data=$work/数据
port=$(free_port)
QUOR_DATA_DIR=$(winpath "$data") QUOR_PORT=$port wine "$exe" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for 60 test -s "$edge_dir/edge-args.txt"
url="http://127.0.0.1:$port/"
args=$(cat "$edge_dir/edge-args.txt" 2>/dev/null)
expected="--app=$url
--user-data-dir=$(winpath "$data")\\webview
--no-first-run
--window-size=1440,900"
check "Edge opened in app mode with its own profile" [ "$args" = "$expected" ]
[ "$args" = "$expected" ] || printf 'got:\n%s\nwanted:\n%s\n' "$args" "$expected"
check "health answers" health "$port"

QUOR_DATA_DIR=$(winpath "$work/other") QUOR_PORT=$port wine "$exe" >"$work/second.log" 2>&1 &
second=$!
pids+=($second)
wine "$probe" buttons "澄篇 Quorvel" "$(winpath "$work/buttons.txt")" >/dev/null 2>&1 &
clicker=$!
wait_for 60 test -s "$work/buttons.txt"
shot port-taken-dialog-windows.png
check "the dialog shows exactly the button 退出" [ "$(cat "$work/buttons.txt" 2>/dev/null)" = "退出" ]
wait "$clicker"
wine "$probe" buttons "澄篇 Quorvel" "$(winpath "$work/clicked.txt")" "退出" >/dev/null 2>&1
wait_status "$second" 30
check "a click on 退出 ends the second start with 1" [ $? -eq 1 ]
check "the first one was asked for its window" grep -q "another start asked for the window" "$work/first.log"
check "the first one still serves" health "$port"

wine taskkill /F /IM msedge.exe >/dev/null 2>&1
wait_status "$first" 30
check "closing Edge ends the program with 0" [ $? -eq 0 ]

# --- WM_CLOSE to the host window -------------------------------------------------------
port=$(free_port)
QUOR_DATA_DIR=$(winpath "$data") QUOR_PORT=$port wine "$exe" >"$work/third.log" 2>&1 &
third=$!
pids+=($third)
wait_for 60 health "$port"
curl -fsS -m 5 -X POST -H 'Content-Type: application/json' \
  --data '{"workspace":{"title":"窗口"},"appVersion":"1.0.9"}' "http://127.0.0.1:$port/api/workspace/save" >/dev/null
wine "$probe" close "http://127.0.0.1:$port/" >/dev/null 2>&1
wait_status "$third" 30
check "WM_CLOSE ends the program with 0" [ $? -eq 0 ]
check "the store was closed (no WAL left)" [ ! -s "$data/workspace.db-wal" ]
check "the store's integrity is ok" \
  [ "$(sqlite3 "$data/workspace.db" 'PRAGMA integrity_check' 2>&1)" = ok ]
wine taskkill /F /IM msedge.exe >/dev/null 2>&1

# --- without Edge: the default browser and the notification-area icon --------------------
wine reg delete "$app_paths" /f >/dev/null 2>&1
browser_cmd="\"$(winpath "$probe")\" browser \"%1\""
for scheme in http https; do
  wine reg add "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /d "$browser_cmd" /f \
    >/dev/null 2>&1
done
port=$(free_port)
QUOR_DATA_DIR=$(winpath "$data") QUOR_PORT=$port wine "$exe" >"$work/fourth.log" 2>&1 &
fourth=$!
pids+=($fourth)
probe_dir=$(dirname "$probe")
rm -f "$probe_dir/browser-url.txt"
wait_for 60 test -s "$probe_dir/browser-url.txt"
check "without Edge the default browser gets the URL" \
  [ "$(cat "$probe_dir/browser-url.txt" 2>/dev/null)" = "http://127.0.0.1:$port/" ]
# The browser opens before the icon is added: a message posted as soon as the browser
# runs can come before the icon exists. The log line written once it is added says a
# click on it is handled.
icon_ready() { grep -qs "quit from the notification-area icon" "$work/fourth.log" "$data/quorvel.log"; }
wait_for 60 icon_ready
wine "$probe" tray "http://127.0.0.1:$port/" >/dev/null 2>&1
menu=$?
check "the notification-area icon's menu opens" [ $menu -eq 0 ]
sleep 1
shot notification-menu.png
wine "$probe" menu-first >/dev/null 2>&1
wait_status "$fourth" 20
status=$?
check "退出 in the icon's menu ends the program with 0" [ $status -eq 0 ]
if [ $menu -ne 0 ] || [ $status -ne 0 ] || [ ! -s "$probe_dir/browser-url.txt" ]; then
  echo "--- the program's output"
  cat "$work/fourth.log" "$data/quorvel.log" 2>/dev/null
fi
[ $status -eq 124 ] && { wine "$probe" close "http://127.0.0.1:$port/" >/dev/null 2>&1; wait_status "$fourth" 20; }

# --- the installer: silent install, the installed program, silent uninstall ------------
setup=$(ls "$build"/QuorvelSetup-*.exe 2>/dev/null | head -1)
if [ -z "$setup" ]; then
  echo "skip installer: no QuorvelSetup-*.exe in $build (scripts/package-windows --built)"
else
  unixpath() { winepath -u "$(wine cmd /c "echo $1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
  local_app=$(unixpath %LOCALAPPDATA%)
  roaming=$(unixpath %APPDATA%)
  installed=$local_app/Programs/Quorvel
  shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/澄篇 Quorvel.lnk"
  key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.quorvel.desktop'
  wine "$setup" /S >/dev/null 2>&1
  check "silent install: the program in %LocalAppData%\\Programs\\Quorvel" \
    [ -f "$installed/quorvel.exe" -a -f "$installed/uninstall.exe" ]
  check "silent install: the Start-menu shortcut" [ -f "$shortcut" ]
  check "silent install: the uninstall entry" \
    bash -c "wine reg query '$key' /v QuietUninstallString 2>/dev/null | grep -q 'uninstall.exe\" /S'"
  port=$(free_port)
  QUOR_PORT=$port wine "$installed/quorvel.exe" >"$work/installed.log" 2>&1 &
  installed_pid=$!
  pids+=($installed_pid)
  check "the installed program answers health" wait_for 60 health "$port"
  wine "$probe" close "http://127.0.0.1:$port/" >/dev/null 2>&1
  wait_status "$installed_pid" 30
  check "the installed program ends with 0" [ $? -eq 0 ]
  check "its data folder is %AppData%\\Quorvel" [ -f "$roaming/Quorvel/workspace.db" ]
  wine "$installed/uninstall.exe" /S >/dev/null 2>&1
  # The uninstaller runs from a copy of itself in the temporary folder and returns at once.
  wait_for 60 test ! -e "$installed/quorvel.exe"
  wait_for 30 test ! -e "$installed"
  check "silent uninstall: the program gone" [ ! -e "$installed" ]
  check "silent uninstall: the shortcut gone" [ ! -e "$shortcut" ]
  check "silent uninstall: the entry gone" bash -c "! wine reg query '$key' >/dev/null 2>&1"
  check "silent uninstall: the data folder kept" [ -f "$roaming/Quorvel/workspace.db" ]
fi

echo "screenshots: $artifacts"
[ $fails -eq 0 ] || { echo "$fails checks failed"; exit 1; }
