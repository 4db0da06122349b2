#!/usr/bin/env bash
# The editor's JSDoc types, checked by TypeScript from the root's npm toolchain
# (`npm ci` at the repository's root). Without it, says why and exits 77 (skipped).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tsc=$root/node_modules/.bin/tsc
command -v node >/dev/null || { echo "type check skipped: node is missing" >&2; exit 77; }
[ -x "$tsc" ] || { echo "type check skipped: TypeScript is not installed (npm ci at $root)" >&2; exit 77; }
cd "$root" && exec "$tsc" -p tsconfig.json --noEmit
