#!/usr/bin/env bash
# Cross-builds the libraries ZubConverter needs on Windows from Debian's source packages with the
# mingw-w64 compilers (cmake/mingw-w64-x86_64.cmake), as static libraries, into a folder outside
# the clone:
#
#   ${ZUB_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zubconverter/windows-deps}/<key>
#
# The key names the compiler and digests the toolchain's package versions, the versions of the
# source packages and the revision of the recipes below, so a new version of any of them builds into
# a new folder. ZUB_WINDOWS_DEPS names the folder outright instead. A library already there (every
# file it installed still present) is not built again; one with a missing file is.
#
# The source packages come through a private copy of this machine's apt sources, with deb-src
# added, and private lists and cache folders below the cache folder: the machine's own package
# lists are never touched. The lists are fetched once and the chosen versions kept (apt/versions),
# so a later run needs no network; --refresh fetches them again.
#
# usage: tools/windows/build-deps.sh [--refresh] [--selftest] [--print-prefix]
#   --refresh       fetch the source lists again and take the newest versions
#   --selftest      then build tools/windows/selftest against the libraries and run it under Wine
#   --print-prefix  print the folder of the libraries (building nothing) and stop
#
# zlib is built here too, static only, although Debian has a mingw package of it
# (libz-mingw-w64-dev): that package installs an import library of zlib1.dll beside libz.a, which
# pkg-config users (CMake's pkg_check_modules among them) would link. The installed pkg-config
# files carry their private libraries and flags in Libs and Cflags, as static linking needs them.
# ZUB_WINDOWS_JOBS sets the build's parallel jobs (default 2).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
TRIPLE=x86_64-w64-mingw32
CC_CROSS="$TRIPLE-gcc-posix"
CXX_CROSS="$TRIPLE-g++-posix"
JOBS="${ZUB_WINDOWS_JOBS:-2}"
CACHE="${ZUB_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zubconverter/windows-deps}"

# Raised whenever the recipes below change in a way every library must be built again for (the
# compiler flags, the layout of the folder): the key changes and everything is built afresh into a
# new folder. A change to one recipe raises that package's revision in RECIPE_REVISIONS instead:
# only that package is built again.
RECIPES=1
declare -A RECIPE_REVISIONS=([curl]=3 [libjpeg-turbo]=2)

BINARY_PACKAGES=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 cmake ninja-build make pkg-config nasm dpkg-dev xz-utils binutils-mingw-w64-x86-64
)
# Toolchain packages whose versions are part of the key.
TOOLCHAIN_PACKAGES=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 cmake)
# The source packages, in build order.
SOURCE_PACKAGES=(zlib pugixml libdeflate uchardet libzip googletest curl libpng1.6 libjpeg-turbo giflib freetype
  nlohmann-json3 cli11 libstb)

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages given that are missing (the machine's apt, nothing else changed).
install_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# --- Source packages through a private apt state ---------------------------------------------

APT_DIR="$CACHE/apt"
DOWNLOADS="$CACHE/downloads"
APT_OPTS=(
  -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources"
  -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache"
  -o APT::Sandbox::User="$(id -un)"
  # Only the Sources indexes are wanted, not the binary package lists.
  -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false -o Acquire::Languages=none
)
papt_get() { apt-get "${APT_OPTS[@]}" "$@"; }
papt_cache() { apt-cache "${APT_OPTS[@]}" "$@"; }

# The machine's sources, each with deb-src beside deb.
write_private_sources() {
  rm -rf "$APT_DIR/sources"
  mkdir -p "$APT_DIR/sources" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*$/Types: deb deb-src/' "$f" >"$APT_DIR/sources/$(basename "$f")"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*)$/deb \1\ndeb-src \1/p' "$f" >"$APT_DIR/sources/$(basename "$f")"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || die "no apt sources in /etc/apt to copy"
}

# The versions of a source package in the private lists, newest first.
source_versions() {
  local pkg="$1" v sorted=()
  while read -r v; do
    [ -n "$v" ] || continue
    local i=0
    while [ "$i" -lt "${#sorted[@]}" ] && dpkg --compare-versions "${sorted[$i]}" ge "$v"; do i=$((i + 1)); done
    [ "$i" -lt "${#sorted[@]}" ] && [ "${sorted[$i]}" = "$v" ] && continue
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done < <(papt_cache showsrc "$pkg" 2>/dev/null |
    awk -v pkg="$pkg" '/^Package: /{p=$2} /^Version: /{if (p==pkg) print $2}' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

# Downloads each package's newest version that the archive serves (a version just announced may
# not be there yet) and writes "package version" lines to apt/versions. With "refresh", or when there
# are no lists yet, the source lists are fetched first and every package is chosen again; otherwise
# only the packages without a version are.
resolve_versions() {
  if [ "$1" = refresh ] || [ ! -d "$APT_DIR/lists" ] || [ ! -f "$APT_DIR/versions" ]; then
    write_private_sources
    log "fetching the source package lists (private copy in $APT_DIR)"
    papt_get -qq update
    rm -f "$APT_DIR/versions"
  fi
  touch "$APT_DIR/versions"
  mkdir -p "$DOWNLOADS"
  local out="$APT_DIR/versions.new" pkg v got
  : >"$out"
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    got="$(version_of "$pkg")"
    if [ -n "$got" ]; then
      echo "$pkg $got" >>"$out"
      continue
    fi
    while read -r v; do
      [ -n "$v" ] || continue
      if [ -f "$DOWNLOADS/$(dsc_name "$pkg" "$v")" ] ||
        (cd "$DOWNLOADS" && papt_get -qq source --download-only "$pkg=$v" >/dev/null 2>&1); then
        got="$v"
        break
      fi
      log "$pkg $v cannot be downloaded, trying an older version"
    done < <(source_versions "$pkg")
    [ -n "$got" ] || die "no version of the source package $pkg can be downloaded"
    echo "$pkg $got" >>"$out"
  done
  mv "$out" "$APT_DIR/versions"
}

dsc_name() { echo "${1}_${2#*:}.dsc"; }
version_of() { awk -v p="$1" '$1==p {print $2}' "$APT_DIR/versions"; }

# The source of a package at its chosen version, downloaded again if it went missing.
fetch_source() {
  local pkg="$1" v="$2"
  mkdir -p "$DOWNLOADS"
  if [ ! -f "$DOWNLOADS/$(dsc_name "$pkg" "$v")" ]; then
    [ -d "$APT_DIR/lists" ] || write_private_sources
    (cd "$DOWNLOADS" && papt_get -qq source --download-only "$pkg=$v" >/dev/null) ||
      die "cannot download the source package $pkg=$v (try --refresh)"
  fi
}

# --- The key and the prefix --------------------------------------------------------------------

compute_prefix() {
  if [ -n "${ZUB_WINDOWS_DEPS:-}" ]; then
    PREFIX="$ZUB_WINDOWS_DEPS"
    return
  fi
  local gccv
  gccv="$("$CXX_CROSS" -dumpversion)"
  local key
  key="$({
    echo "recipes $RECIPES"
    for p in "${TOOLCHAIN_PACKAGES[@]}"; do echo "$p $(dpkg-query -W -f='${Version}' "$p")"; done
    cat "$APT_DIR/versions"
  } | sha256sum | cut -c1-16)"
  PREFIX="$CACHE/gcc${gccv%%.*}-$key"
}

# --- Building ----------------------------------------------------------------------------------

# What a package's stamp holds: its version and the revision of its recipe.
stamp_of() { echo "$2 recipe ${RECIPE_REVISIONS[$1]:-1}"; }

# True when the package was installed into the prefix at this version by this recipe and every file
# it installed is still there.
is_built() {
  local pkg="$1" v="$2" list="$PREFIX/.zub/$1.files" f
  [ -f "$list" ] && [ "$(cat "$PREFIX/.zub/$pkg.version" 2>/dev/null)" = "$(stamp_of "$pkg" "$v")" ] || return 1
  while IFS= read -r f; do
    [ -e "$PREFIX/$f" ] || [ -L "$PREFIX/$f" ] || return 1
  done <"$list"
}

prefix_files() {
  (cd "$PREFIX" && find . -path ./.zub -prune -o \( -type f -o -type l \) -print | sed 's|^\./||' | LC_ALL=C sort)
}

cmake_build() { # cmake_build SRC BUILD [cmake options]
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZUB_WINDOWS_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build "$bld" -j "$JOBS"
  cmake --install "$bld"
}

# zlib's configure knows mingw; only the static library is made.
build_zlib() {
  (
    cd "$1"
    CC="$CC_CROSS" AR="$TRIPLE-gcc-ar-posix" RANLIB="$TRIPLE-gcc-ranlib-posix" CHOST="$TRIPLE" CFLAGS="-O2" \
      ./configure --static --prefix="$PREFIX"
    make -j "$JOBS" libz.a
    make install
  )
}

build_pugixml() { cmake_build "$1" "$2" -DPUGIXML_BUILD_TESTS=OFF; }

# libdeflate 1.14 builds with its own Makefile; only the static library is wanted.
build_libdeflate() {
  local src="$1" version
  make -C "$src" -j "$JOBS" CC="$CC_CROSS" AR="$TRIPLE-gcc-ar-posix" CFLAGS="-O2" libdeflatestatic.lib
  version="$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")"
  install -d "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  install -m644 "$src/libdeflatestatic.lib" "$PREFIX/lib/libdeflate.a"
  install -m644 "$src/libdeflate.h" "$PREFIX/include/"
  sed -e "s|@PREFIX@|$PREFIX|" -e "s|@LIBDIR@|$PREFIX/lib|" -e "s|@INCDIR@|$PREFIX/include|" \
    -e "s|@VERSION@|$version|" "$src/libdeflate.pc.in" >"$PREFIX/lib/pkgconfig/libdeflate.pc"
}

build_uchardet() { cmake_build "$1" "$2" -DBUILD_BINARY=OFF -DCMAKE_INSTALL_MANDIR=share/man; }

# Windows' own cryptography (bcrypt) for encrypted archives; no bzip2, no xz.
build_libzip() {
  cmake_build "$1" "$2" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_googletest() { cmake_build "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }

# HTTP and HTTPS only (all the program downloads with), TLS through Windows' Schannel and its
# certificate store, no OpenSSL.
build_curl() {
  cmake_build "$1" "$2" -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DENABLE_UNICODE=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
    -DPICKY_COMPILER=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  # curl.h marks its functions as DLL imports unless CURL_STATICLIB is defined; the CMake package
  # says so, the pkg-config file of this curl version does not.
  sed -i -E '/^Cflags:/{/CURL_STATICLIB/!s/$/ -DCURL_STATICLIB/}' "$PREFIX/lib/pkgconfig/libcurl.pc"
}

build_libpng1.6() {
  cmake_build "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
}

# libjpeg-turbo reads a relative CMAKE_INSTALL_LIBDIR as relative to the current folder: it gets the
# full path.
build_libjpeg-turbo() {
  cmake_build "$1" "$2" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DREQUIRE_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm
}

# giflib's Makefile builds for the host only: its library sources are compiled here, with no
# pkg-config file (none ships with it; the project finds it by its header and library).
build_giflib() {
  local src="$1" bld="$2" f objects=()
  mkdir -p "$bld"
  for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    [ -f "$src/$f.c" ] || continue
    "$CC_CROSS" -O2 -c "$src/$f.c" -I"$src" -o "$bld/$f.o"
    objects+=("$bld/$f.o")
  done
  install -d "$PREFIX/lib" "$PREFIX/include"
  rm -f "$bld/libgif.a"
  "$TRIPLE-gcc-ar-posix" rcs "$bld/libgif.a" "${objects[@]}"
  install -m644 "$bld/libgif.a" "$PREFIX/lib/"
  install -m644 "$src/gif_lib.h" "$PREFIX/include/"
}

build_freetype() {
  cmake_build "$1" "$2" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_nlohmann-json3() { cmake_build "$1" "$2" -DJSON_BuildTests=OFF -DJSON_Install=ON; }

build_cli11() {
  cmake_build "$1" "$2" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF \
    -DCLI11_INSTALL=ON
}

# stb is headers only: they go to include/stb, as Debian's libstb-dev has them.
build_libstb() {
  install -d "$PREFIX/include/stb"
  install -m644 "$1"/stb_*.h "$PREFIX/include/stb/"
}

# Static linking needs the private libraries and flags of a pkg-config file: they are moved into
# Libs, Requires and Cflags (the prefix holds static libraries only).
flatten_pc() {
  local pc="$1"
  awk '
    /^Libs\.private:/ { lp = lp " " substr($0, index($0, ":") + 1); next }
    /^Requires\.private:/ { rp = rp ", " substr($0, index($0, ":") + 1); next }
    /^Cflags\.private:/ { cp = cp " " substr($0, index($0, ":") + 1); next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        l = lines[i]
        if (l ~ /^Libs:/) l = l lp
        else if (l ~ /^Requires:/ && rp != "") { l = l rp; rp_done = 1 }
        else if (l ~ /^Cflags:/) l = l cp
        print l
      }
      if (!rp_done && rp != "") print "Requires: " substr(rp, 3)
    }' "$pc" >"$pc.tmp"
  sed -i -E -e 's/^Requires: *, */Requires: /' -e '/^Requires:/s/[ ,]+$//' "$pc.tmp"
  # Some packages (curl) list the compiler's own runtime libraries, which the compiler adds by
  # itself; pkg_check_modules would resolve -lpthread to winpthread's import library.
  sed -i -E '/^Libs:/{s/ -l(mingw32|gcc|gcc_s|gcc_eh|moldname|mingwex|msvcrt|pthread)( |$)/ /g;s/ -l(mingw32|gcc|gcc_s|gcc_eh|moldname|mingwex|msvcrt|pthread)( |$)/ /g}' "$pc.tmp"
  mv "$pc.tmp" "$pc"
}

# build_package PKG VERSION: unpacks the source (Debian's patches applied) into the work folder,
# builds and installs it, and records the files it installed.
build_package() {
  local pkg="$1" v="$2"
  local work="$CACHE/work/$pkg"
  local logfile="$CACHE/work/$pkg.log"
  fetch_source "$pkg" "$v"
  rm -rf "$work"
  mkdir -p "$work" "$PREFIX/.zub"
  # What an earlier recipe of the package installed goes first.
  if [ -f "$PREFIX/.zub/$pkg.files" ]; then
    (cd "$PREFIX" && xargs -r -d '\n' rm -f <".zub/$pkg.files")
    rm -f "$PREFIX/.zub/$pkg.files" "$PREFIX/.zub/$pkg.version"
  fi
  local before
  before="$(prefix_files)"
  local start=$SECONDS
  log "building $pkg $v"
  # A subshell of its own, outside any condition, so that set -e stops the recipe at its first error.
  local status
  set +e
  (
    set -e
    cd "$work"
    dpkg-source -x "$DOWNLOADS/$(dsc_name "$pkg" "$v")" "$work/src"
    "build_$pkg" "$work/src" "$work/build"
  ) >"$logfile" 2>&1
  status=$?
  set -e
  if [ "$status" != 0 ]; then
    tail -n 40 "$logfile" >&2
    die "$pkg failed (log in $logfile)"
  fi
  local installed f
  installed="$(comm -13 <(printf '%s\n' "$before") <(prefix_files))"
  while IFS= read -r f; do
    case "$f" in *.pc) flatten_pc "$PREFIX/$f" ;; esac
  done <<<"$installed"
  printf '%s\n' "$installed" | sed '/^$/d' >"$PREFIX/.zub/$pkg.files"
  stamp_of "$pkg" "$v" >"$PREFIX/.zub/$pkg.version"
  rm -rf "$work" "$logfile"
  log "$pkg built in $((SECONDS - start))s"
  echo "$pkg $v $((SECONDS - start))s" >>"$PREFIX/.zub/build-times"
}

# What the libraries of a prefix were built with: the recipes' revision and the toolchain's versions.
toolchain_stamp() {
  echo "recipes $RECIPES"
  for p in "${TOOLCHAIN_PACKAGES[@]}"; do echo "toolchain $p $(dpkg-query -W -f='${Version}' "$p")"; done
}

# A new prefix (a source package added or moved to another version) starts as a copy of the newest
# one built with the same toolchain and recipes: only the packages that differ are built again.
seed_prefix() {
  [ -d "$PREFIX/.zub" ] && return
  local stamp other best=""
  stamp="$(toolchain_stamp)"
  for other in "$CACHE"/gcc*-*/; do
    other="${other%/}"
    [ "$other" != "$PREFIX" ] && [ -f "$other/.zub/toolchain" ] || continue
    [ "$(cat "$other/.zub/toolchain")" = "$stamp" ] || continue
    if [ -z "$best" ] || [ "$other/.zub/toolchain" -nt "$best/.zub/toolchain" ]; then best="$other"; fi
  done
  [ -n "$best" ] || return 0
  log "starting from the libraries in $best"
  mkdir -p "$PREFIX"
  cp -a "$best/." "$PREFIX/"
  # The copied pkg-config files and CMake packages name the folder they were installed into.
  grep -rlIF --null "$best" "$PREFIX" 2>/dev/null | xargs -0 -r sed -i "s|$best|$PREFIX|g"
}

build_all() {
  local pkg v built=0
  seed_prefix
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    v="$(version_of "$pkg")"
    if is_built "$pkg" "$v"; then continue; fi
    build_package "$pkg" "$v"
    built=$((built + 1))
  done
  {
    echo "# ZubConverter's Windows libraries, cross-built with $("$CXX_CROSS" --version | head -n 1)"
    for p in "${TOOLCHAIN_PACKAGES[@]}"; do echo "toolchain $p $(dpkg-query -W -f='${Version}' "$p")"; done
    sed 's/^/source /' "$APT_DIR/versions"
  } >"$PREFIX/.zub/versions"
  toolchain_stamp >"$PREFIX/.zub/toolchain"
  rmdir "$CACHE/work" 2>/dev/null || true
  if [ "$built" = 0 ]; then log "all libraries present in $PREFIX"; else log "$built libraries built into $PREFIX"; fi
}

# --- The selftest ------------------------------------------------------------------------------

# Starts a Wine server for the prefix and makes the prefix before ctest runs tests in parallel;
# stops it at the end.
selftest() {
  local dir="${ZUB_WINDOWS_SELFTEST_BUILD:-$ROOT/build-windows-selftest}"
  export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$dir"
  cmake -S "$ROOT/tools/windows/selftest" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZUB_WINDOWS_DEPS="$PREFIX" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  log "the selftest imports these DLLs:"
  "$TRIPLE-objdump" -p "$dir/zub_windows_selftest.exe" | sed -n 's/^[[:space:]]*DLL Name: /  /p' >&2
  trap 'wineserver -k 2>/dev/null || true' EXIT
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
  (cd "$dir" && ctest --output-on-failure -j "$JOBS")
  wineserver -k 2>/dev/null || true
  trap - EXIT
}

# --- Main --------------------------------------------------------------------------------------

refresh=0 run_selftest=0 print_prefix=0
for arg in "$@"; do
  case "$arg" in
    --refresh) refresh=1 ;;
    --selftest) run_selftest=1 ;;
    --print-prefix) print_prefix=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument '$arg' (see --help)" ;;
  esac
done

install_packages "${BINARY_PACKAGES[@]}"
if [ "$refresh" = 1 ]; then
  resolve_versions refresh
else
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    if [ -z "$( [ -f "$APT_DIR/versions" ] && version_of "$pkg")" ]; then resolve_versions missing; break; fi
  done
fi
compute_prefix
if [ "$print_prefix" = 1 ]; then echo "$PREFIX"; exit 0; fi

mkdir -p "$PREFIX"
build_all
[ "$run_selftest" = 1 ] && selftest
echo "$PREFIX"
