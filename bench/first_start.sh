#!/usr/bin/env bash
# Time from `scripts/run --headless` to the first health answer on a clean Debian 12:
# a minimal system (debootstrap --variant=minbase bookworm) holding nothing but a fresh
# clone, so the run installs every package a headless program needs (and none for the
# window) and compiles every object itself. Then the same run again with nothing changed.
#
#   bench/first_start.sh [COMMIT]    (as root; COMMIT defaults to HEAD)
#
# The minimal system is made once and kept in $QUOR_BENCH_ROOTFS (default
# /var/tmp/quorvel-bench-rootfs); each measurement runs in a copy of it.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-HEAD}
port=${PORT:-40611}
base=${QUOR_BENCH_ROOTFS:-/var/tmp/quorvel-bench-rootfs}
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap curl >/dev/null
[ -d "$base" ] || debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian >/dev/null

root=$(mktemp -d /var/tmp/quorvel-first-start.XXXX)
# The program runs inside the copy; stop it (and only it) with SIGTERM.
stop_program() {
  for p in $(pgrep -f "build/quorvel --headless"); do
    [ "$(readlink "/proc/$p/root")" = "$root" ] && kill -TERM "$p"
  done
  return 0
}
cleanup() {
  stop_program
  for m in dev/pts dev proc; do umount "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
git clone -q . "$root/src"
git -C "$root/src" checkout -q "$commit"

# Seconds from start to the first answer of /api/health, the program then stopped.
first_health() {
  local start log=$root/run-$1.log
  start=$(date +%s.%N)
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root QUOR_PORT=$port \
    bash -c 'cd /src && exec scripts/run --headless' >"$log" 2>&1 &
  until curl -fs -o /dev/null "http://127.0.0.1:$port/api/health"; do
    kill -0 $! 2>/dev/null || { tail -20 "$log" >&2; exit 1; }
    sleep 0.05
  done
  echo "$(date +%s.%N) - $start" | bc
  stop_program
  wait || true
}

echo "commit $(git -C "$root/src" rev-parse --short HEAD)"
echo "first start:  $(first_health 1) s"
echo "second start: $(first_health 2) s"
echo "objects built: $(find "$root/src/build" -name '*.o' | wc -l)"
# A headless start installs nothing for the window: this says 0.
echo "window packages installed: $(chroot "$root" dpkg-query -W -f='${db:Status-Abbrev}\n' \
  libgtk-3-dev libwebkit2gtk-4.1-dev 2>/dev/null | grep -c '^ii' || true)"
