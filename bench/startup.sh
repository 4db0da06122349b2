#!/usr/bin/env bash
# Start of `build/quorvel --headless` to its first health answer, median of 20 runs, and
# the resident memory once it is idle. Needs a Release build (scripts/build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/quorvel
port=${PORT:-40517}
runs=${RUNS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUOR_PORT=$port QUOR_DATA_DIR=$work/data QUOR_WEB_DIR=$work/web

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  (cd "$work" && exec "$bin" --headless 2>/dev/null) &
  pid=$!
  until curl -s -o /dev/null "http://127.0.0.1:$port/api/health"; do :; done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
  if [ "${#times[@]}" -eq "$runs" ]; then
    sleep 1
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  fi
  kill -TERM "$pid"
  wait "$pid" || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "start to first health answer: median ${median} us over ${runs} runs (target < 100000 us)"
echo "idle RSS after start: ${rss} KiB (target < 16384 KiB)"
