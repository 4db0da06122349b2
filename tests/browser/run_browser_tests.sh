#!/usr/bin/env bash
# The program in a real browser: starts the fake provider and speech service
# (browser_fakes) and the program headless against them, then runs browser_test.mjs
# with Debian's Chromium through playwright-core.
#   run_browser_tests.sh QUORVEL BROWSER_FAKES READ_ALOUD_WAV [TEST_SCRIPT]
# A TEST_SCRIPT other than browser_test.mjs starts the program itself, as often as it needs
# (the editor's tests restart it): it is given the program and the fakes' addresses.
# Without Chromium, node, playwright-core (`npm ci` at the repository's root) or the
# recording it says why and exits 77 (skipped).
set -uo pipefail
quorvel=$1 fakes=$2 audio=$3 script=${4:-browser_test.mjs}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
chromium=${QUOR_CHROMIUM:-/usr/bin/chromium}

skip() {
  echo "browser tests skipped: $*" >&2
  exit 77
}
[ -x "$chromium" ] || skip "no Chromium at $chromium"
command -v node >/dev/null || skip "node is missing"
[ -d "$root/node_modules/playwright-core" ] ||
  skip "playwright-core is not installed (npm ci at $root)"
[ -s "$audio" ] || skip "no read-aloud recording at $audio (espeak-ng and sox make it)"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$fakes" "$audio" "$work" >"$work/ports" 2>"$work/fakes.err" &
pids+=($!)
for _ in $(seq 100); do
  [ "$(wc -l <"$work/ports")" -ge 2 ] && break
  sleep 0.05
done
provider=$(awk '$1 == "provider" { print $2 }' "$work/ports")
speech=$(awk '$1 == "speech" { print $2 }' "$work/ports")
[ -n "$provider" ] && [ -n "$speech" ] || { cat "$work/fakes.err" >&2; echo "the fakes did not start" >&2; exit 1; }

if [ "$script" != browser_test.mjs ]; then
  QUORVEL="$quorvel" PROVIDER_URL="http://127.0.0.1:$provider" SPEECH_URL="http://127.0.0.1:$speech" \
    STATE_DIR="$work" CHROMIUM="$chromium" node "$here/$script"
  exit $?
fi

mkdir -p "$work/home"
# A free port below the ephemeral range (where the system picks the local ports of
# outgoing connections); another test may still take it first, and then the host ends
# with the port-taken message, so it is started again on another one.
host=
for _ in $(seq 5); do
  port=
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { port=$p; break; }
  done
  # In its own folder, so that no .env of the tree joins in.
  (cd "$work" && exec env -i PATH="$PATH" HOME="$work/home" QUOR_PORT="$port" \
    QUOR_DATA_DIR="$work/data" QUOR_WEB_DIR="$here/web" \
    LLM_PROVIDER=openai-compatible LLM_BASE_URL="http://127.0.0.1:$provider" LLM_API_KEY=test-key \
    MOSS_API_KEY=speech-key MOSS_BASE_URL="http://127.0.0.1:$speech" MOSS_VOICE_ID=voice-0001 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$quorvel" --headless 2>"$work/host.err") &
  host=$!
  pids+=($host)
  # The answer must come from this host: it is still running a moment after.
  for _ in $(seq 200); do
    kill -0 "$host" 2>/dev/null || break
    if curl -s -o /dev/null "http://127.0.0.1:$port/api/health"; then
      sleep 0.2
      kill -0 "$host" 2>/dev/null && break 2
      break
    fi
    sleep 0.05
  done
done

QUOR_URL="http://127.0.0.1:$port" STATE_DIR="$work" CHROMIUM="$chromium" \
  node "$here/browser_test.mjs"
status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || { echo "--- host log" >&2; cat "$work/host.err" >&2; }
exit $status
