#!/usr/bin/env bash
# Lists the places in src/core and src/cli where text (a std::string or std::string_view) becomes a
# std::filesystem::path without pathOfUtf8 (base/utf8path.h): on Windows such a conversion goes
# through the ANSI code page and garbles most names. The sources are compiled for Windows, syntax
# only, against a copy of libstdc++'s <bits/fs_path.h> with overloads for those two types that are
# marked deprecated, so that the compiler names each place. Prints "file:line" per place, sorted;
# exit status 1 when there is any.
#
# usage: tools/windows/find-narrow-paths.sh [FILE...]   (default: every .cpp of src/core and src/cli)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PREFIX="$("$ROOT/tools/windows/build-deps.sh" --print-prefix)"
OUT="$ROOT/build-windows-check"
CXX=x86_64-w64-mingw32-g++-posix
mkdir -p "$OUT/generated/base" "$OUT/shadow/bits"

version="$(sed -n 's/^project(ZubConverter VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
suffix="$(sed -n 's/^set(ZUB_VERSION_SUFFIX "\(.*\)")/\1/p' "$ROOT/src/core/CMakeLists.txt")"
sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@ZUB_VERSION_SUFFIX@/$suffix/g" \
  "$ROOT/src/core/base/version.h.in" >"$OUT/generated/base/version.h"

# The marked copy of the header, found before the compiler's own.
original="$(echo '#include <bits/fs_path.h>' | "$CXX" -std=c++20 -x c++ -E -H - 2>&1 >/dev/null |
  sed -n 's/^\. //p' | head -n 1)"
[ -f "$original" ] || { echo "find-narrow-paths: cannot find <bits/fs_path.h> of $CXX" >&2; exit 2; }
python3 - "$original" "$OUT/shadow/bits/fs_path.h" <<'PY'
import sys
text = open(sys.argv[1]).read().replace("#pragma GCC system_header", "")
# Overloads for the two text types, preferred to the templates and marked: each use is reported.
marked = '''
#define ZUB_NARROW [[deprecated("text made into a path through the ANSI code page")]]
    ZUB_NARROW path(const std::string& __s, format __f = auto_format)
    : _M_pathname(_S_convert(__detail::__effective_range(__s))) { (void)__f; _M_split_cmpts(); }
    ZUB_NARROW path(std::string_view __s, format __f = auto_format)
    : _M_pathname(_S_convert(__detail::__effective_range(__s))) { (void)__f; _M_split_cmpts(); }
    ZUB_NARROW path& operator=(const std::string& __s) { return *this = path(std::string_view(__s)); }
    ZUB_NARROW path& operator/=(const std::string& __s) { return *this /= path(std::string_view(__s)); }
    ZUB_NARROW path& operator/=(std::string_view __s) { return *this /= path(__s); }
    ZUB_NARROW path& operator+=(const std::string& __s) { return *this += path(std::string_view(__s)); }
    ZUB_NARROW path& append(const std::string& __s) { return *this /= path(std::string_view(__s)); }
    ZUB_NARROW path& concat(const std::string& __s) { return *this += path(std::string_view(__s)); }
#undef ZUB_NARROW
'''
anchor = "    ~path() = default;\n"
if anchor not in text:
    sys.exit("find-narrow-paths: the header differs from the one this script knows")
text = text.replace(anchor, marked + anchor, 1)
open(sys.argv[2], "w").write(text)
PY

export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig" PKG_CONFIG_PATH=
# shellcheck disable=SC2207
cflags=($(pkg-config --cflags libzip zlib libdeflate uchardet libcurl pugixml libpng libjpeg freetype2))
files=("$@")
if [ "${#files[@]}" -eq 0 ]; then
  while IFS= read -r f; do files+=("$f"); done < <(cd "$ROOT" && find src/core src/cli -name '*.cpp' ! -name '*_posix.cpp' | LC_ALL=C sort)
fi
for f in "${files[@]}"; do
  "$CXX" -std=c++20 -fsyntax-only -Wsystem-headers -I"$OUT/shadow" -I"$ROOT/src/core" -I"$OUT/generated" \
    -I"$PREFIX/include" "${cflags[@]}" "$ROOT/$f" 2>&1 |
    awk -v root="$ROOT/" '/is deprecated: text made into a path/ && index($0, root "src/") == 1 {
      split($0, p, ":"); sub(root, "", p[1]); print p[1] ":" p[2] ":" p[3] }' &
  while [ "$(jobs -rp | wc -l)" -ge "${ZUB_WINDOWS_JOBS:-2}" ]; do wait -n || true; done
done | LC_ALL=C sort -u | tee "$OUT/narrow-paths.txt"
wait
[ ! -s "$OUT/narrow-paths.txt" ]
