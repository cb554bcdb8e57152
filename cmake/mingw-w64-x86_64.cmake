# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers (the posix thread model, whose
# libstdc++ has std::thread and std::mutex), and runs what it builds under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DZUB_WINDOWS_DEPS="$(tools/windows/build-deps.sh --print-prefix)"
#
# ZUB_WINDOWS_DEPS (a cache variable, else the environment variable of that name) is the folder
# tools/windows/build-deps.sh installs the cross-built libraries into; find_package, find_library
# and pkg-config look there and in the toolchain's own folder (/usr/x86_64-w64-mingw32) and nowhere
# else. Programs are linked with -static, so they need no
# DLL beyond Windows' own: the libraries are static and the compiler's runtime (libgcc, libstdc++,
# winpthread) is linked in. ctest runs tests through Wine (CMAKE_CROSSCOMPILING_EMULATOR) in the
# Wine prefix named by WINEPREFIX, else in <build folder>/wineprefix.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZUB_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZUB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZUB_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${ZUB_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# The folder of the cross-built libraries. The environment variable is set as well, so that the
# try_compile projects CMake configures for its checks (which read this file again) find it too.
if(NOT ZUB_WINDOWS_DEPS AND DEFINED ENV{ZUB_WINDOWS_DEPS})
  set(ZUB_WINDOWS_DEPS "$ENV{ZUB_WINDOWS_DEPS}")
endif()
set(ZUB_WINDOWS_DEPS "${ZUB_WINDOWS_DEPS}" CACHE PATH "folder of the cross-built Windows libraries")
if(ZUB_WINDOWS_DEPS)
  set(ENV{ZUB_WINDOWS_DEPS} "${ZUB_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUB_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${ZUB_WINDOWS_DEPS} /usr/${ZUB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Nothing of the build machine's /usr/include is seen: the header-only libraries (nlohmann-json,
# CLI11, stb) are installed into ZUB_WINDOWS_DEPS as well.

# pkg-config reads only the .pc files of the cross-built libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${ZUB_WINDOWS_DEPS}/lib/pkgconfig:${ZUB_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Should a zlib with an import library of zlib1.dll be found (Debian's libz-mingw-w64-dev), take
# its static library.
set(ZLIB_USE_STATIC_LIBS ON)

# Everything linked statically: a program needs only the DLLs Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests run under Wine, in a prefix of the build folder unless WINEPREFIX names one. WINEDEBUG
# keeps Wine's own messages out of the tests' output; the empty overrides keep a new prefix from
# asking for the Mono and Gecko installers.
if(DEFINED ENV{WINEPREFIX})
  set(ZUB_WINEPREFIX "$ENV{WINEPREFIX}")
else()
  set(ZUB_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
find_program(ZUB_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZUB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${ZUB_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${ZUB_WINE})
endif()
