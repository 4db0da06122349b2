#!/usr/bin/env bash
# Restore speed: GET /api/workspace/latest read whole by curl, beside the sqlite3 tool
# reading the same document from the same database file, both under hyperfine -N (no
# shell) in the same run, output discarded. Documents of 1 MiB and 16 MiB shaped like the
# editor's own saves (compact JSON, Chinese chapter text). Prints each median and the
# ratio to the sqlite3 tool. Beside them, curl asking for health: the client's own start,
# which at 1 MiB is most of either figure.
#
#   bench/restore_latest.sh [QUORVEL...]    (default build/quorvel; several binaries are
#                                            measured one after another against one baseline)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quor_install_missing hyperfine sqlite3 curl python3
port=${PORT:-40731}
runs=${RUNS:-30}
binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=(build/quorvel)
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A save body whose workspace member is a compact document of about $1 bytes.
make_body() {
  python3 - "$1" > "$work/body.json" <<'PY'
import json, sys
size = int(sys.argv[1])
line = "夜色压在城墙上，她把信折成四折，塞进袖口。风从北门灌进来，灯笼晃了三晃。"
chapters, total, k = [], 0, 0
while total < size - 64 * 1024:
    text = line * 40
    chapters.append({"id": "c%d" % k, "title": "第%d章" % (k + 1), "text": text})
    total += 1 + len(json.dumps(chapters[-1], ensure_ascii=False, separators=(",", ":")).encode())
    k += 1
doc = {"version": 3, "title": "长夜", "chapters": chapters}
body = {"workspace": doc, "appVersion": "1.0.9"}
sys.stdout.write(json.dumps(body, ensure_ascii=False, separators=(",", ":")))
PY
}

# Median seconds of a hyperfine run, from its JSON export.
median() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"
}

for mib in 1 16; do
  make_body $((mib * 1024 * 1024))
  for bin in "${binaries[@]}"; do
    rm -rf "$work/data"
    QUOR_PORT=$port QUOR_DATA_DIR=$work/data "$(realpath "$bin")" --headless 2>>"$work/log" &
    pid=$!
    until curl -fs -o /dev/null "http://127.0.0.1:$port/api/health"; do sleep 0.02; done
    curl -fs -o /dev/null -H 'Content-Type: application/json' --data-binary @"$work/body.json" \
      "http://127.0.0.1:$port/api/workspace/save"
    url="http://127.0.0.1:$port/api/workspace/latest"
    bytes=$(curl -fs "$url" | wc -c)
    hyperfine -N -w 3 -r "$runs" --export-json "$work/ours.json" "curl -s -o /dev/null $url" \
      >/dev/null
    hyperfine -N -w 3 -r "$runs" --export-json "$work/base.json" \
      "sqlite3 $work/data/workspace.db 'SELECT content FROM workspace_current'" >/dev/null
    hyperfine -N -w 3 -r "$runs" --export-json "$work/client.json" \
      "curl -s -o /dev/null http://127.0.0.1:$port/api/health" >/dev/null
    ours=$(median "$work/ours.json")
    base=$(median "$work/base.json")
    client=$(median "$work/client.json")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    awk -v m="$mib" -v b="$bin" -v n="$bytes" -v o="$ours" -v s="$base" -v c="$client" 'BEGIN {
      printf "%2d MiB (%d bytes) %s: %.1f ms; sqlite3 tool %.1f ms; ratio %.2f" \
        " (curl asking for health: %.1f ms)\n", m, n, b, o * 1000, s * 1000, o / s, c * 1000 }'
  done
done
echo "target: ratio <= 1.2"
