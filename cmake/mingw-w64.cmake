# Cross-compiling for Windows with Debian's mingw-w64 (the *-posix compilers, for std::thread).
# SM_MINGW_ARCH: x86_64 (the default) or i686. Tests run under Wine, each build with a prefix of its own.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT SM_MINGW_ARCH)
  set(SM_MINGW_ARCH x86_64)
endif()
set(SM_MINGW_ARCH ${SM_MINGW_ARCH} CACHE STRING "mingw-w64 target: x86_64 or i686")
set(CMAKE_SYSTEM_PROCESSOR ${SM_MINGW_ARCH})
set(_sm_triple ${SM_MINGW_ARCH}-w64-mingw32)

find_program(CMAKE_C_COMPILER ${_sm_triple}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${_sm_triple}-g++-posix)
find_program(CMAKE_RC_COMPILER ${_sm_triple}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "mingw-w64 for ${SM_MINGW_ARCH} is not installed: scripts/setup.sh windows installs it")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_sm_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Each build runs its tests under the Wine of its architecture: wine64, or the 32-bit loader (wine32)
# in a 32-bit prefix, whose device host can load the 32-bit driver.
if(SM_MINGW_ARCH STREQUAL "x86_64")
  find_program(SM_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  set(_sm_winearch win64)
else()
  find_program(SM_WINE wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  set(_sm_winearch win32)
endif()
if(SM_WINE)
  set(SM_WINEARCH ${_sm_winearch})
  # Headless and quiet, in the build's own prefix, without the Mono and Gecko installers.
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=${SM_WINEARCH} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${SM_WINE})
endif()
