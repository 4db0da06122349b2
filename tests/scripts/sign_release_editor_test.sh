#!/usr/bin/env bash
# scripts/sign-release packs the editor into every update archive: APP_DIR's own web/,
# else the editor the build copied (build-windows/web for Windows, build/web otherwise),
# with --web as an override; with no editor anywhere it refuses rather than ship a
# release whose window would be blank. Runs a copy of the script in a scratch tree, so
# the clone's own build folders play no part.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() { # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fails=$((fails + 1)); fi
}
mkdir -p "$work/tree/scripts" "$work/app" "$work/other-web"
cp "$source_dir/scripts/sign-release" "$source_dir/scripts/deps.sh" "$work/tree/scripts/"
echo program >"$work/app/quorvel.exe"
echo '<p>override</p>' >"$work/other-web/index.html"
"$work/tree/scripts/sign-release" --keygen "$work/key" >/dev/null 2>&1
sign() { # sign OUT_DIR PLATFORM [more options]
  local out=$1 platform=$2
  shift 2
  "$work/tree/scripts/sign-release" --key "$work/key/update-key.pem" --version 1.0.10 \
    --out "$work/$out" --platform "$platform" --arch amd64 "$@" "$work/app" >"$work/$out.log" 2>&1
}
# The editor in the archive: its index.html, or nothing.
editor_in() { tar -xzOf "$work/$1"/quorvel-*.tar.gz ./web/index.html 2>/dev/null ||
  tar -xzOf "$work/$1"/quorvel-*.tar.gz web/index.html 2>/dev/null; }

sign none linux
check "no editor anywhere: refused" [ $? -ne 0 ]
check "no editor anywhere: says why" grep -q "no editor" "$work/none.log"

mkdir -p "$work/tree/build-windows/web"
echo '<p>built for windows</p>' >"$work/tree/build-windows/web/index.html"
sign windows windows
check "windows: the build's editor is carried" [ "$(editor_in windows)" = '<p>built for windows</p>' ]
sign override windows --web "$work/other-web"
check "--web overrides the build's editor" [ "$(editor_in override)" = '<p>override</p>' ]

mkdir -p "$work/app/web"
echo '<p>staged</p>' >"$work/app/web/index.html"
sign staged windows
check "APP_DIR's own editor comes first" [ "$(editor_in staged)" = '<p>staged</p>' ]
check "APP_DIR itself is left as it was" [ "$(cat "$work/app/web/index.html")" = '<p>staged</p>' ]

[ $fails -eq 0 ] || { echo "$fails checks failed"; exit 1; }
