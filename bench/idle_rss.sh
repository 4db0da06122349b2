#!/usr/bin/env bash
# Resident memory of an idle headless program: five starts of `quorvel --headless`, each
# with a fresh data folder; VmRSS is read from /proc 5 s after the first health answer.
# Prints each start's figure and the median, in MiB.
#
#   bench/idle_rss.sh [QUORVEL]    (default build/quorvel)
set -euo pipefail
cd "$(dirname "$0")/.."
quorvel=$(realpath "${1:-build/quorvel}")
port=${PORT:-40713}
idle=${IDLE_SECONDS:-5}
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# VmRSS of one start, in KiB.
one_start() {
  rm -rf "$work/data"
  QUOR_PORT=$port QUOR_DATA_DIR=$work/data "$quorvel" --headless 2>>"$work/log" &
  pid=$!
  until curl -fs -o /dev/null "http://127.0.0.1:$port/api/health"; do
    kill -0 "$pid" 2>/dev/null || { tail -5 "$work/log" >&2; exit 1; }
    sleep 0.02
  done
  sleep "$idle"
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

figures=()
for i in 1 2 3 4 5; do
  kib=$(one_start)
  figures+=("$kib")
  printf 'start %d: %.1f MiB\n' "$i" "$(echo "$kib / 1024" | bc -l)"
done
median=$(printf '%s\n' "${figures[@]}" | sort -n | sed -n 3p)
printf 'idle RSS of %s --headless, median of 5: %.1f MiB\n' "$quorvel" \
  "$(echo "$median / 1024" | bc -l)"
