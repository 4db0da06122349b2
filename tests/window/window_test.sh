#!/usr/bin/env bash
# The program in a real window, under a virtual X display:
#   window_test.sh QUORVEL WEB_DIR ARTIFACT_DIR
# The test frontend in WEB_DIR paints a block of a known colour, saves a workspace
# document from the window's own origin and tries to leave its window. The test checks
# the window (size, class, the block in a screenshot, the saved document, what the page
# could not do, what its context menu offers), clicks a link to another site (it must
# reach the user's browser, here a recording stand-in) and a download (the save dialog,
# into Downloads), kills the page's web process (the page must come back), starts a
# second instance (its dialog, CJK text and all, is dismissed by a click on its button
# and it exits 1 while the first keeps serving; SIGTERM or SIGINT during that dialog end
# it with 1 too), then closes the window (exit 0, the store closed). Screenshots go to ARTIFACT_DIR.
# Without Xvfb or the tools it says why and exits 77 (skipped).
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

if [ "${1:-}" != "--inside" ]; then
  for tool in Xvfb xdotool import convert xprop curl sqlite3 python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  mkdir -p "$3"
  run_under_xvfb "$@"
fi

work=$2 quorvel=$3 web=$4 artifacts=$5

port=$(free_port)
home="$work/home"
mkdir -p "$home/Downloads" "$work/share/applications" "$work/config" "$work/data"
# The user's browser: a stand-in that records the address it is given.
cat >"$work/browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$work/browser.log"
printf '%s\n' "\${GDK_GL-unset}" >>"$work/browser-env.log"
SCRIPT
chmod +x "$work/browser"
cat >"$work/share/applications/test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$work/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/http=test-browser.desktop\n' \
  >"$work/config/mimeapps.list"

isolate_program "$work"
export QUOR_PORT="$port" QUOR_WEB_DIR="$web" QUOR_DEVTOOLS=1
unset DBUS_SESSION_BUS_ADDRESS
# The web process's sandbox needs user namespaces; a container without them cannot start
# it, and only then does this test turn it off for its own run.
if ! web_sandbox_possible; then
  echo "window test: no sandbox for the web process in this container; running without" >&2
  export QUOR_TEST_NO_WEB_SANDBOX=1
fi

api() { curl -s --max-time 5 "http://127.0.0.1:$port$1"; }
# Pixels of colour $2 in image $1.
pixels_of() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:; }
shot() { import -window root "$artifacts/$1.png"; }
block_painted() { shot window && [ "$(pixels_of "$artifacts/window.png" '#1f8a70')" -ge 100000 ]; }
latest_has() { api /api/workspace/latest | grep -q "$1"; }

"$quorvel" 2>"$work/first.err" &
first=$!
limit=120 eventually window_of $first >/dev/null || { cat "$work/first.err" >&2; fail "no window"; exit 1; }
win=$(window_of $first)
eventually block_painted || fail "the colour block is not in the screenshot"
eventually latest_has '"stage":"stayed"' || fail "the page's second document never reached the store"
doc=$(api /api/workspace/latest)
for want in '"notification":"denied"' '"geolocation":"refused 1"' '"href":"http://127.0.0.1:'"$port"'/"' \
  '"appVersion":"window-test"'; do
  [[ $doc == *$want* ]] || fail "saved document lacks $want: $doc"
done
[[ $doc == *'"camera":"granted"'* ]] && fail "the camera was granted: $doc"
block_painted || fail "the page left its window (data:, file:, window.open or window.close)"
[ "$(xdotool search --onlyvisible --pid $first | wc -l)" -eq 1 ] || fail "the page opened another window"
[ ! -s "$work/browser.log" ] || fail "scripted window.open reached the browser: $(cat "$work/browser.log")"
xprop -id "$win" WM_CLASS | grep -q '"app.quorvel.desktop", "app.quorvel.desktop"' ||
  fail "window class: $(xprop -id "$win" WM_CLASS)"
[ "$(xdotool getwindowname "$win")" = "澄篇 Quorvel" ] || fail "title: $(xdotool getwindowname "$win")"
xdotool getwindowgeometry "$win" | grep -q 'Geometry: 1440x900' ||
  fail "size: $(xdotool getwindowgeometry "$win")"
grep -q 'console: log: quor-console-probe' "$work/first.err" || fail "the page's console is not in the log"

# The context menu keeps nothing that would lose the editor's state (back, forward, stop,
# reload, open in a new window): on the page's background only "Inspect Element" is left,
# the inspector being on in this run, so the menu is one row high.
xdotool mousemove 1200 200 click 3
popup() { xdotool search --onlyvisible --pid $first 2>/dev/null | grep -vx "$win" | head -1; }
if limit=10 eventually popup >/dev/null; then
  sleep 0.3
  shot context-menu
  eval "$(xdotool getwindowgeometry --shell "$(popup)")"
  [ "$HEIGHT" -lt 60 ] || fail "the context menu holds more than Inspect Element (height $HEIGHT)"
  xdotool key Escape
  popup_gone() { [ -z "$(popup)" ]; }
  limit=10 eventually popup_gone || fail "the context menu did not close"
else
  fail "no context menu on a right click"
fi

# A click on a link to another site opens it in the user's browser, not in the window.
xdotool mousemove 100 450 click 1
limit=10 eventually test -s "$work/browser.log" || fail "the clicked link did not reach the browser"
grep -qx 'https://example.com/from-the-editor' "$work/browser.log" 2>/dev/null ||
  fail "browser got: $(cat "$work/browser.log" 2>/dev/null)"
# The program's own start-up switches (no GL probe without a GPU) stay out of the browser.
[ "$(cat "$work/browser-env.log" 2>/dev/null)" = unset ] ||
  fail "the browser inherited GDK_GL=$(cat "$work/browser-env.log" 2>/dev/null)"
block_painted || fail "the clicked link replaced the editor"

# A download asks where to save, starting in Downloads.
xdotool mousemove 500 450 click 1
save_dialog() { xdotool search --onlyvisible --name '^保存文件$' 2>/dev/null | head -1; }
if eventually save_dialog >/dev/null; then
  sleep 0.5
  shot save-dialog
  xdotool windowfocus --sync "$(save_dialog)" key Return
  limit=10 eventually test -s "$home/Downloads/chapter-1.txt" || fail "the download was not saved"
  [ "$(cat "$home/Downloads/chapter-1.txt" 2>/dev/null)" = "第一章 正文" ] || fail "downloaded text differs"
else
  fail "no save dialog for the download"
fi

# <input type=file> opens the file chooser, a window of the program's own.
xdotool mousemove 900 460 click 1
# A dialog-sized window of the program besides its main one (tooltips and popups that come
# and go are smaller, and are not what this looks for).
other_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid $first 2>/dev/null | grep -vx "$win"); do
    xdotool getwindowgeometry "$w" 2>/dev/null |
      awk -F'[ x]+' '/Geometry:/ { exit !($3 >= 300 && $4 >= 200) }' && { echo "$w"; return; }
  done
}
if eventually other_window >/dev/null; then
  sleep 0.5
  shot file-chooser
  # A busy machine may not have the chooser ready for keys yet: press again if need be.
  chooser_gone() { [ -z "$(other_window)" ]; }
  for _ in 1 2 3; do
    chooser=$(other_window)
    [ -n "$chooser" ] && xdotool windowfocus --sync "$chooser" key Escape
    limit=10 eventually chooser_gone && break
    # Keys may not reach it without a window manager: ask it to close as a close button would.
    chooser=$(other_window)
    [ -n "$chooser" ] && python3 "$(dirname "$0")/close_window.py" "$chooser"
    limit=10 eventually chooser_gone && break
  done
  chooser_gone || fail "the file chooser did not close"
else
  fail "no file chooser for <input type=file>"
fi

# A crashed web process: the page is loaded again (it saves once more).
before=$(api /api/workspace/latest)
webproc=$(for p in $(descendants $first); do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$p"
done | head -1)
if [ -n "$webproc" ]; then
  kill -KILL "$webproc"
  eventually grep -q "web process crashed; reloading" "$work/first.err" || fail "no log line for the crash"
  eventually block_painted || fail "the page did not come back after the crash"
  reloaded() { [ "$(api /api/workspace/latest)" != "$before" ]; }
  eventually reloaded || fail "the reloaded page did not save"
else
  fail "no web process found"
fi

# A second instance finds the port taken: a dialog, then exit 1; the first serves on.
"$quorvel" 2>"$work/second.err" &
second=$!
if limit=120 eventually window_of $second >/dev/null; then
  dialog=$(window_of $second)
  sleep 0.5
  shot port-taken-dialog
  [ "$(xdotool getwindowname "$dialog")" = "澄篇 Quorvel" ] || fail "dialog title: $(xdotool getwindowname "$dialog")"
  # A click on its one button, 退出, which spans the foot of the dialog, as a user would.
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 16)) click 1
  ends_with $second 1 || fail "a click on 退出 did not end the second instance with status 1"
else
  fail "the second instance showed no dialog"
  kill $second
fi
# A request to end (a session closing, a kill, Ctrl+C) while that dialog waits still ends
# the instance, with the dialog's status 1.
for sig in TERM INT; do
  "$quorvel" 2>"$work/sig$sig.err" &
  waiting=$!
  if limit=120 eventually window_of $waiting >/dev/null; then
    kill -$sig $waiting
    ends_with $waiting 1 || { fail "SIG$sig did not end an instance in its dialog with status 1"; kill -KILL $waiting; }
  else
    fail "the instance for SIG$sig showed no dialog"
    kill -KILL $waiting
  fi
done
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/health")" = 200 ] ||
  fail "the first instance stopped serving"

# Closing the window ends the program with status 0 and the store closed.
# (This xdotool's windowclose destroys the X window instead of asking it to close.)
python3 "$(dirname "$0")/close_window.py" "$win"
ends_with $first 0 || fail "closing the window did not end the program with status 0"
[ ! -e "$work/data/workspace.db-wal" ] || fail "the store was not closed (its WAL file remains)"
[ "$(sqlite3 "$work/data/workspace.db" 'PRAGMA integrity_check')" = ok ] || fail "database damaged"

if [ $failures -gt 0 ]; then
  echo "--- first instance's log" >&2
  cat "$work/first.err" >&2
  exit 1
fi
echo "window test passed; screenshots in $artifacts"
