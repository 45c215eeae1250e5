# Cross build for 64-bit Windows with Debian's mingw-w64 "-posix" GCC.
#
#   scripts/win-deps.sh                  # prints the dependency prefix on its last line
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DCORVANE_WIN_DEPS=<prefix>        # or export CORVANE_WIN_DEPS=<prefix>
#   scripts/wine-env.sh ctest --test-dir build-win
#
# The -posix compilers are the ones whose libstdc++ has std::thread, std::mutex
# and std::condition_variable (through winpthread); the -win32 ones lack them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_TRIPLE}-windres)

# The prefix comes from the cache (-D) or the environment. try_compile projects
# read this file again without our cache, so the value is handed on to them.
if(NOT CORVANE_WIN_DEPS AND DEFINED ENV{CORVANE_WIN_DEPS})
  set(CORVANE_WIN_DEPS "$ENV{CORVANE_WIN_DEPS}")
endif()
if(NOT CORVANE_WIN_DEPS)
  message(FATAL_ERROR
    "CORVANE_WIN_DEPS is not set. Run scripts/win-deps.sh and pass the prefix it "
    "prints last as -DCORVANE_WIN_DEPS=<prefix> (or export CORVANE_WIN_DEPS).")
endif()
if(NOT IS_DIRECTORY "${CORVANE_WIN_DEPS}")
  message(FATAL_ERROR "CORVANE_WIN_DEPS=${CORVANE_WIN_DEPS} is not a directory; run scripts/win-deps.sh")
endif()
set(CORVANE_WIN_DEPS "${CORVANE_WIN_DEPS}" CACHE PATH "Prefix of the static Windows dependencies (scripts/win-deps.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_WIN_DEPS)

# Our prefix comes first: Debian's libz-mingw-w64 (pulled in by Wine) puts a
# zlib1.dll under /usr/x86_64-w64-mingw32, and only the static libz.a may win.
set(CMAKE_FIND_ROOT_PATH "${CORVANE_WIN_DEPS}" /usr/${CORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the host's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_WIN_DEPS}/lib/pkgconfig:${CORVANE_WIN_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe: no libgcc_s, libstdc++-6 or libwinpthread-1 DLLs to
# ship next to it or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest, try_run and gtest_discover_tests(... DISCOVERY_MODE PRE_TEST) start the
# .exe files through this. Run them inside scripts/wine-env.sh, which gives
# them a throwaway prefix and a warm wineserver; Debian keeps wine64 off PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CORVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin)
  if(CORVANE_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVANE_WINE64}")
  endif()
endif()
