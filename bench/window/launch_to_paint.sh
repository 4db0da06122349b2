#!/usr/bin/env bash
# Launch to first paint of a test page in the program's window, beside Chromium in app
# mode showing the same page, and the memory of each with the page open; one run under
# Xvfb, alternating the two, median of N (default 10).
#   bench/window/launch_to_paint.sh [N]
# Needs build/quorvel (scripts/build), xvfb-run and chromium.
set -uo pipefail
cd "$(dirname "$0")/../.."
n=${1:-10}
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$n"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
web="$PWD/bench/window"
mkdir -p "$web/.served" && cp "$web/paint.html" "$web/.served/index.html"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/share" NO_AT_BRIDGE=1 QUOR_WEB_DIR="$web/.served"
mkdir -p "$HOME"

now_ms() { date +%s%3N; }
painted_at() { curl -s "http://127.0.0.1:$1/api/workspace/latest" | grep -o '"paintedAt":[0-9]*' | cut -d: -f2; }
wait_paint() { # port
  for _ in $(seq 400); do
    t=$(painted_at "$1")
    [ -n "$t" ] && { echo "$t"; return; }
    sleep 0.025
  done
}
tree() { echo "$1"; for c in $(pgrep -P "$1"); do tree "$c"; done; }
# "rss_kb pss_kb" of a process and all its descendants.
memory() {
  local rss=0 pss=0 p r s
  for p in $(tree "$1"); do
    r=$(awk '/^Rss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    s=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    rss=$((rss + ${r:-0})) pss=$((pss + ${s:-0}))
  done
  echo "$rss $pss"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
port_base=$((30000 + RANDOM % 20000))

# The server Chromium's page talks to: the program itself, headless.
sport=$((port_base + 999))
QUOR_PORT=$sport QUOR_DATA_DIR="$work/chromium-data" build/quorvel --headless 2>/dev/null &
server=$!
sleep 1

for i in $(seq "$n"); do
  port=$((port_base + i))
  start=$(now_ms)
  QUOR_PORT=$port QUOR_DATA_DIR="$work/q$i" build/quorvel 2>/dev/null &
  pid=$!
  t=$(wait_paint $port)
  sleep 1
  echo "quorvel $((t - start)) $(memory $pid)" >>"$work/results"
  kill $pid
  wait $pid 2>/dev/null

  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
    -d '{"workspace":{"reset":true}}' "http://127.0.0.1:$sport/api/workspace/save"
  start=$(now_ms)
  chromium --app="http://127.0.0.1:$sport/" --user-data-dir="$work/chromium-$i" --no-sandbox \
    --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --window-size=1440,900 2>/dev/null &
  pid=$!
  t=$(wait_paint $sport)
  sleep 1
  echo "chromium $((t - start)) $(memory $pid)" >>"$work/results"
  kill $pid
  wait $pid 2>/dev/null
done
kill $server
wait $server 2>/dev/null
rm -rf "$web/.served"

for who in quorvel chromium; do
  ms=$(awk -v w=$who '$1 == w {print $2}' "$work/results" | median)
  rss=$(awk -v w=$who '$1 == w {print $3}' "$work/results" | median)
  pss=$(awk -v w=$who '$1 == w {print $4}' "$work/results" | median)
  printf '%-9s launch to first paint %6.0f ms (median of %d)   memory RSS %6.0f MiB  PSS %6.0f MiB\n' \
    "$who" "$ms" "$n" "$(echo "$rss / 1024" | bc -l)" "$(echo "$pss / 1024" | bc -l)"
  eval "${who}_ms=$ms ${who}_pss=$pss"
done
printf 'ratio quorvel / chromium: time %.2f  PSS %.2f\n' \
  "$(echo "$quorvel_ms / $chromium_ms" | bc -l)" "$(echo "$quorvel_pss / $chromium_pss" | bc -l)"
