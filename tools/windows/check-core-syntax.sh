#!/usr/bin/env bash
# Compiles each source of src/core and src/cli with the Windows cross-compiler, syntax only,
# against the libraries of tools/windows/build-deps.sh, with the project's warnings as errors:
# the list of what still fails shows what the Windows port has left to do. Prints one line per
# file (ok / FAILED) and the first errors of each failing file; the full messages go to
# build-windows-check/<file>.log. Exit status 1 when a file fails.
#
# usage: tools/windows/check-core-syntax.sh [FILE...]   (default: every .cpp of src/core and src/cli
# but the POSIX side of the platform layer)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PREFIX="$("$ROOT/tools/windows/build-deps.sh" --print-prefix)"
OUT="$ROOT/build-windows-check"
JOBS="${ZUB_WINDOWS_JOBS:-2}"
mkdir -p "$OUT/generated/base"

# The version header CMake writes from base/version.h.in.
version="$(sed -n 's/^project(ZubConverter VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
suffix="$(sed -n 's/^set(ZUB_VERSION_SUFFIX "\(.*\)")/\1/p' "$ROOT/src/core/CMakeLists.txt")"
sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@ZUB_VERSION_SUFFIX@/$suffix/g" \
  "$ROOT/src/core/base/version.h.in" >"$OUT/generated/base/version.h"

export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig" PKG_CONFIG_PATH=
cflags="$(pkg-config --cflags libzip zlib libdeflate uchardet libcurl pugixml libpng libjpeg freetype2)"

files=("$@")
if [ "${#files[@]}" -eq 0 ]; then
  while IFS= read -r f; do files+=("$f"); done < <(cd "$ROOT" && find src/core src/cli -name '*.cpp' ! -name '*_posix.cpp' | LC_ALL=C sort)
fi

# check FILE: one result, printed at once (the checks run in parallel).
check() {
  local f="$1" name report
  name="$(echo "$f" | tr / _)"
  # shellcheck disable=SC2086
  if x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I"$ROOT/src/core" -I"$OUT/generated" -I"$PREFIX/include" $CFLAGS_LIST \
    "$ROOT/$f" >"$OUT/$name.log" 2>&1; then
    report="ok      $f"
  else
    report="FAILED  $f"$'\n'"$(grep -E 'error' "$OUT/$name.log" | head -n 5 | sed 's/^/        /')"
  fi
  printf '%s\n' "$report"
}
export -f check
export ROOT OUT PREFIX CFLAGS_LIST="$cflags"

printf '%s\n' "${files[@]}" | xargs -P "$JOBS" -I{} bash -c 'check "$1"' _ {} >"$OUT/summary.txt"
cat "$OUT/summary.txt"
ok="$(grep -c '^ok' "$OUT/summary.txt" || true)"
bad="$(grep -c '^FAILED' "$OUT/summary.txt" || true)"
echo "$ok ok, $bad failed (logs in $OUT)"
[ "$bad" = 0 ]
