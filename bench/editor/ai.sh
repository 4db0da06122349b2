#!/usr/bin/env bash
# The AI aids' benchmark: the streamed continuation from the fake provider writing a piece to
# that piece painted in the editor (Chromium), beside a bare page reading the same stream; the
# host's own share from the relay benchmark; and the silence read-aloud adds between
# paragraphs. One JSON line per measure, then the relay's report.
#   bench/editor/ai.sh [BUILD_DIR]      (default build; needs `npm ci` at the root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
node "$here/ai.mjs" "$build"
echo "host relay (build/bench/continuation_relay_bench 2000 2 1):"
"$build/bench/continuation_relay_bench" 2000 2 1 | tail -4
