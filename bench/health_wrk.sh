#!/usr/bin/env bash
# GET /api/health under wrk (2 threads, 64 connections, 10 s) against nginx serving the
# same bytes as a static file on loopback, in the same run. Prints req/s, p99 and ratios;
# with ROUNDS=n, n alternating rounds and their medians.
#
#   bench/health_wrk.sh [QUORVEL...]   (default build/quorvel; several programs, e.g. an
#                                       older build beside this one, are measured in turn
#                                       against the same nginx)
#
# SERVER_CPUS and CLIENT_CPUS (taskset lists, e.g. 2,3 and 4,5) pin the servers and wrk,
# so that a many-core machine can stand in for a 2-core one: nginx runs 2 workers, and
# our program runs one loop per processor it may use.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quor_install_missing wrk nginx curl
port=${PORT:-40518}
nginx_port=$((port + 1))
duration=${DURATION:-10s}
rounds=${ROUNDS:-1}
server_pin=() client_pin=()
[ -n "${SERVER_CPUS:-}" ] && server_pin=(taskset -c "$SERVER_CPUS")
[ -n "${CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$CLIENT_CPUS")
work=$(mktemp -d)
cleanup() {
  [ -n "${qpid:-}" ] && kill -TERM "$qpid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=(build/quorvel)
# Each program gets a port of its own: the one before leaves its closed connections in
# TIME_WAIT on its port, and the program binds its port exclusively.
start_quorvel() {
  local bin
  bin=$(realpath "$1")
  qport=$2
  (cd "$work" && QUOR_PORT=$qport QUOR_DATA_DIR=$work/data QUOR_WEB_DIR=$work/web \
    exec "${server_pin[@]}" "$bin" --headless 2>/dev/null) &
  qpid=$!
  until curl -s -o "$work/health.json" "http://127.0.0.1:$qport/api/health"; do
    kill -0 "$qpid" 2>/dev/null || { echo "$1 did not start on port $qport" >&2; exit 1; }
    sleep 0.02
  done
}
stop_quorvel() {
  kill -TERM "$qpid" 2>/dev/null || true
  wait "$qpid" 2>/dev/null || true
  qpid=""
}
start_quorvel "${binaries[0]}" "$port"
stop_quorvel

mkdir -p "$work/www/api"
cp "$work/health.json" "$work/www/api/health"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
"${server_pin[@]}" nginx -c "$work/nginx.conf" -p "$work"
until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/api/health"; do sleep 0.02; done

# req/s and p99 in ms of one wrk run against $1.
measure() {
  "${client_pin[@]}" wrk -t2 -c64 -d"$duration" --latency "$1" > "$work/out.txt"
  awk '/Requests\/sec/ {rps = $2}
       $1 == "99%" {v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v)
                    p99 = v * (u == "us" ? 0.001 : u == "s" ? 1000 : 1)}
       END {printf "%s %.3f\n", rps, p99}' "$work/out.txt"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Rounds alternate nginx and each program, so that a noisy minute touches them alike.
labels=(nginx "${binaries[@]}")
next_port=$((nginx_port + 1))
for round in $(seq "$rounds"); do
  for i in "${!labels[@]}"; do
    if [ "$i" -eq 0 ]; then
      read -r rps p99 < <(measure "http://127.0.0.1:$nginx_port/api/health")
    else
      start_quorvel "${labels[$i]}" "$next_port"
      next_port=$((next_port + 1))
      read -r rps p99 < <(measure "http://127.0.0.1:$qport/api/health")
      stop_quorvel
    fi
    echo "round $round ${labels[$i]}: $rps req/s, p99 $p99 ms"
    echo "$rps" >> "$work/rps.$i"
    echo "$p99" >> "$work/p99.$i"
  done
done
n_rps=$(median < "$work/rps.0")
n_p99=$(median < "$work/p99.0")
echo "medians of $rounds rounds:"
echo "  nginx: $n_rps req/s, p99 $n_p99 ms"
for i in "${!labels[@]}"; do
  [ "$i" -eq 0 ] && continue
  rps=$(median < "$work/rps.$i")
  p99=$(median < "$work/p99.$i")
  awk -v b="${labels[$i]}" -v r="$rps" -v p="$p99" -v nr="$n_rps" -v np="$n_p99" 'BEGIN {
    printf "  %s: %.0f req/s, p99 %.3f ms; to nginx: throughput %.2fx, p99 %.2fx\n",
      b, r, p, r / nr, p / np }'
done
echo "target: throughput >= 1.0x nginx's, p99 <= nginx's"
