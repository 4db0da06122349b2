#!/usr/bin/env bash
# The tree's naming style (.clang-tidy at the root: readability-identifier-naming only),
# checked by clang-tidy over every C++ file of a build's compile_commands.json; any
# finding fails. Bookworm's clang-tidy 14 cannot parse GCC 12's <expected>, so it is
# clang-tidy 19's. Without it, says why and exits 77 (skipped).
#
#   naming_check.sh SOURCE_DIR BUILD_DIR [JOBS]
set -uo pipefail
usage="usage: naming_check.sh SOURCE_DIR BUILD_DIR [JOBS]"
root=${1:?$usage}
build=${2:?$usage}
jobs=${3:-$(nproc)}
tidy=$(command -v clang-tidy-19) ||
  { echo "naming check skipped: clang-tidy-19 is not installed" >&2; exit 77; }
runner=$(command -v run-clang-tidy-19) ||
  { echo "naming check skipped: run-clang-tidy-19 is not installed" >&2; exit 77; }
[ -f "$build/compile_commands.json" ] ||
  { echo "naming check: no $build/compile_commands.json" >&2; exit 1; }
# The styles come from the root's .clang-tidy, found from each declaration's own file. The
# check and the header filter are named here as well: the unity batches sit in the build
# folder, which may lie outside the tree, where no .clang-tidy is found for them.
# Each character of the path other than a letter, digit, _, / or - stands for itself.
root_pattern=$(printf '%s' "$root" | sed 's|[^A-Za-z0-9_/^-]|[&]|g; s|\^|\\^|g')
exec "$runner" -clang-tidy-binary "$tidy" -p "$build" -j "$jobs" -quiet \
  -checks='-*,readability-identifier-naming' -header-filter="^$root_pattern/(src|tests|bench)/" \
  -warnings-as-errors='readability-identifier-naming'
