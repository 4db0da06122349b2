#!/usr/bin/env bash
# The editor in the real window, as installed: the program serves the web folder the build
# put beside it. A workspace with Chinese text is stored first; the window must show it
# (a screenshot, kept in ARTIFACT_DIR, is checked for the text area's ink), take typed keys
# into the open chapter, and, closed at once after the last key, keep every one of them.
# Then, against a fake model provider on loopback, a continuation streams into the window
# (editor-continuation.png shows it in progress), Esc ends the model call, and the stored
# text is untouched.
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

# The continuation in the window: a fake provider streams a piece every 150 ms until the
# editor leaves; its log says what it sent and when the connection closed.
calls="$dir/provider-calls"
: >"$calls"
provider_port=$(free_port)
python3 - "$provider_port" "$calls" <<'PY' &
import http.server, json, sys, time
port, log = int(sys.argv[1]), sys.argv[2]
def note(line):
    with open(log, "a") as f: f.write(line + "\n")
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        note("start")
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        try:
            for i in range(400):
                piece = "雨声渐密，" if i % 2 == 0 else "他没有回头。"
                chunk = {"choices": [{"index": 0, "delta": {"content": piece}}]}
                self.wfile.write(("data: " + json.dumps(chunk, ensure_ascii=False) + "\n\n").encode())
                self.wfile.flush()
                note("token")
                time.sleep(0.15)
        except OSError:
            note("closed")
            return
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
PY
provider=$!
LLM_PROVIDER=openai-compatible LLM_BASE_URL="http://127.0.0.1:$provider_port" LLM_API_KEY=window-test-key \
  "$quorvel" 2>>"$dir/err" &
pid=$!
limit=120 eventually loaded || { fail "no window for the continuation"; cat "$dir/err" >&2; }
win=$(window_of $pid)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
# Keys sent before the page has shown the work are lost: on a busy machine that takes a
# while, so the request is repeated until the provider sees it.
started() { grep -q '^start' "$calls"; }
for _ in 1 2 3 4 5 6; do
  xdotool key --window "$win" ctrl+End
  xdotool key --window "$win" ctrl+Return
  limit=10 eventually started && break
done
streaming() { [ "$(grep -c '^token' "$calls")" -ge 6 ]; }
limit=30 eventually streaming || fail "no continuation reached the fake provider: $(cat "$calls")"
import -window root "$artifacts/editor-continuation.png"
grep -q '^closed' "$calls" && fail "the continuation ended before the screenshot"
xdotool key --window "$win" Escape
ended() { grep -q '^closed' "$calls"; }
limit=10 eventually ended || fail "Esc did not end the model call"
python3 "$close_window" "$win"
ends_with $pid 0 || { fail "the program did not end with status 0 after the continuation"; kill -KILL $pid; }
kill $provider 2>/dev/null
[[ $(stored) == *"\"text\":\"$text The end\""* ]] || fail "the undecided continuation reached the store: $(stored)"

[ $failures -eq 0 ] || exit 1
echo "editor window test passed"
