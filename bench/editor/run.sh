#!/usr/bin/env bash
# The editor's benchmark: a work of 200 chapters × 5,000 characters plus the 20,000-character
# chapter being written (≈ 1 M characters): load to ready-to-type, then 300 keys typed into
# the long chapter, measuring input to the next frame and tasks over 50 ms (the autosave's
# serialization among them). Run in Debian's Chromium and in the program's real window
# (WebKitGTK under Xvfb, keys from xdotool), one after the other, each against its own
# program. Prints one JSON line per engine.
#   bench/editor/run.sh [BUILD_DIR]      (default build; needs `npm ci` at the root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

# The driver at the root, the editor under /app/: one origin, so the driver sees inside.
mkdir -p "$work/web"
cp "$here/driver.html" "$work/web/index.html"
cp "$here/driver.js" "$here/bare.html" "$work/web/"
cp -r "$build/web" "$work/web/app"
cp "$work/web/app/index.html" "$work/web/app/editor.html"

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_health() {
  for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$1/api/health" && return 0; sleep 0.05; done
  return 1
}

# Chromium.
p=$(port)
QUOR_PORT=$p QUOR_DATA_DIR="$work/chromium" QUOR_WEB_DIR="$work/web" "$build/quorvel" --headless \
  2>"$work/chromium.log" &
pids+=($!)
wait_health "$p"
echo -n "chromium: "
node "$here/chromium.mjs" "http://127.0.0.1:$p/?keys=300"
kill "${pids[-1]}"

# The real window.
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || [ ! -e "$build/quorvel-window.so" ]; then
  echo "webkitgtk window: skipped (needs xvfb-run, xdotool and $build/quorvel-window.so)"
  exit 0
fi
reports=$work/reports
: >"$reports"
rport=$(port)
# The page reports its phases to this listener (a cross-origin GET the page cannot read).
python3 - "$rport" "$reports" <<'PY' &
import http.server, sys, urllib.parse
port, out = int(sys.argv[1]), sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        with open(out, "a") as f: f.write(q.get("r", [""])[0] + "\n")
        self.send_response(204); self.end_headers()
    def log_message(self, *a): pass
http.server.HTTPServer(("127.0.0.1", port), H).serve_forever()
PY
pids+=($!)
# One run of the window per target: the editor, then the bare text area.
window_run() { # $1: extra settings for the driver
  : >"$reports"
  echo "{\"report\": \"http://127.0.0.1:$rport/\"$1}" >"$work/web/bench-config.json"
  BENCH_BUILD=$build BENCH_WORK=$work xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
    p=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])")
    rm -rf "$BENCH_WORK/window"
    QUOR_PORT=$p QUOR_DATA_DIR="$BENCH_WORK/window" QUOR_WEB_DIR="$BENCH_WORK/web" \
      "$BENCH_BUILD/quorvel" 2>>"$BENCH_WORK/window.log" &
    host=$!
    for _ in $(seq 600); do grep -q "\"ready\"" "$BENCH_WORK/reports" 2>/dev/null && break; sleep 0.1; done
    win=$(xdotool search --onlyvisible --pid $host | head -1)
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    for i in $(seq 300); do xdotool type --delay 0 "a"; sleep 0.025; done
    for _ in $(seq 600); do grep -q "\"done\"" "$BENCH_WORK/reports" && break; sleep 0.1; done
    kill $host; wait $host
  ' || true
  grep '"done"' "$reports" | tail -1 || echo "no result"
}
echo -n "webkitgtk window: "
window_run ""
echo -n "webkitgtk window, baseline: "
window_run ', "baseline": "1"'
