#!/usr/bin/env bash
# Every C++ file of src, tests and bench as the root's .clang-format writes it: any file
# that clang-format would change fails the check, and is named. Without clang-format,
# says why and exits 77 (skipped).
#
#   format_check.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: format_check.sh SOURCE_DIR}
command -v clang-format >/dev/null ||
  { echo "format check skipped: clang-format is not installed" >&2; exit 77; }
cd "$root" || exit 1
# The tracked files in a checkout; every such file in a tree without git.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp')
else
  files=$(find src tests bench -name '*.cpp' -o -name '*.hpp')
fi
[ -n "$files" ] || { echo "format check: no C++ files under $root" >&2; exit 1; }
printf '%s\n' "$files" | xargs -d '\n' clang-format --dry-run -Werror
