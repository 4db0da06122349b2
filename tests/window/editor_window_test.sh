#!/usr/bin/env bash
# The editor in the real window, as installed: the program serves the web folder the build
# put beside it. A workspace with Chinese text is stored first; the window must show it
# (a screenshot, kept in ARTIFACT_DIR, is checked for the text area's ink), take typed keys
# into the open chapter, and, closed at once after the last key, keep every one of them.
#   editor_window_test.sh QUORVEL ARTIFACT_DIR
# Without Xvfb or the tools it says why and exits 77 (skipped).
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

if [ "${1:-}" != "--inside" ]; then
  for tool in Xvfb xdotool import convert curl python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  [ -e "$(dirname "$1")/web/index.html" ] || skip "no editor beside $1 (the build copies web/ there)"
  run_under_xvfb "$@"
fi

work=$2 quorvel=$3 artifacts=$4
mkdir -p "$artifacts"
close_window="$(dirname "$0")/close_window.py"
unset QUOR_WEB_DIR DBUS_SESSION_BUS_ADDRESS
web_sandbox_possible || export QUOR_TEST_NO_WEB_SANDBOX=1
dir="$work/editor"
isolate_program "$dir"
export QUOR_PORT=$(free_port)
stored() { QUOR_DATA_DIR="$dir/data" "$quorvel" workspace export; }

# The workspace, stored through the program's own route before the window opens.
"$quorvel" --headless 2>>"$dir/err" &
pid=$!
eventually curl -s -o /dev/null "http://127.0.0.1:$QUOR_PORT/api/health" || fail "the program did not answer"
text='夜色如墨，城南的钟声响了三下。她推开门，风里有雨的味道。'
curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary @- \
  "http://127.0.0.1:$QUOR_PORT/api/workspace/save" <<JSON
{"workspace": {"schema": 1, "app": "quorvel-editor", "currentWorkId": "w", "currentChapterId": "c",
 "works": [{"id": "w", "title": "长夜将明", "mode": "novel", "chapters": [
   {"id": "c", "title": "第一章 钟声", "text": "$text"}]}]}}
JSON
kill -TERM $pid
ends_with $pid 0 || fail "the headless program did not end"

"$quorvel" 2>>"$dir/err" &
pid=$!
loaded() { [ -n "$(window_of $pid)" ]; }
limit=120 eventually loaded || { fail "no window"; cat "$dir/err" >&2; exit 1; }
win=$(window_of $pid)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
# The editor puts the caret in the open chapter once it has read the workspace.
sleep 3
xdotool key --window "$win" ctrl+End
xdotool type --window "$win" --delay 40 " The end"
import -window root "$artifacts/editor-window.png"
# Closed at once: the last keys are still inside the autosave's pause.
python3 "$close_window" "$win"
ends_with $pid 0 || { fail "the program did not end with status 0"; kill -KILL $pid; }
[[ $(stored) == *"$text The end"* ]] || fail "the typed keys are not all in the store: $(stored)"

# The text area's rows hold dark ink on the light page where the Chinese text is.
ink=$(convert "$artifacts/editor-window.png" -crop 900x120+260+100 -colorspace Gray \
  -threshold 50% -format '%[fx:1-mean]' info:)
python3 -c "import sys; sys.exit(0 if float('$ink') > 0.005 else 1)" ||
  fail "no text in the editor area of the screenshot (ink $ink)"
[ $failures -eq 0 ] || exit 1
echo "editor window test passed"
