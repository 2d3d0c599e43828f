# The Windows build (presets windows and windows-i686): hwdev, diskhealth, the framework and hwctl as
# DLLs with import libraries against the platform's own headers, their tests under Wine, and the conformance of our
# windows.h with the platform's. platform/win32 steps aside; the tests' seams come from
# platform/win32/testing/windows.

# DLLs and programs side by side, where Windows finds a program's DLLs; the DLLs named as on Windows
# (hwdev.dll), their import libraries as mingw-w64 looks for them (-lhwdev: libhwdev.dll.a), with the
# compiler's runtime linked in.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
if(SM_MINGW_ARCH STREQUAL "i686")
  # 32-bit code unwinds by DWARF tables that each module registers with its own libgcc, so an
  # exception thrown in one module (a program's handler) would never find its catch in another (the
  # framework's window procedure): every module shares the one libgcc DLL, shipped beside them.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static-libstdc++ -shared-libgcc")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static-libstdc++ -shared-libgcc")
  foreach(_dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${_dll} OUTPUT_VARIABLE _path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
      message(FATAL_ERROR "the compiler's ${_dll} is missing")
    endif()
    file(COPY ${_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    install(FILES ${_path} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
else()
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
endif()

if(SM_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(SM_MINGW_ARCH STREQUAL "x86_64")
    message(FATAL_ERROR "wine64 is not installed, so the Windows tests cannot run: scripts/setup.sh windows installs it")
  endif()
  message(FATAL_ERROR "wine32 is not installed, so the 32-bit Windows tests cannot run: scripts/setup.sh windows-i686 installs it")
endif()
enable_testing()

if(SM_BUILD_TESTS)
  # GoogleTest built from Debian's sources with this compiler.
  set(_sm_gtest_source /usr/src/googletest)
  if(NOT EXISTS ${_sm_gtest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources missing at ${_sm_gtest_source}: install the googletest package")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # It names its targets GTest::gtest, GTest::gmock and GTest::gtest_main itself.
  add_subdirectory(${_sm_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Every test under Wine needs the prefix with the null display driver, so that windows exist without a
# display; the first test run makes it.
if(SM_BUILD_TESTS)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Wine\\Drivers"
    /v Graphics /d null /f)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
endif()

# The real platform: its headers and kernel32/advapi32, which every program links already.
add_library(win32 INTERFACE)
if(SM_BUILD_TESTS)
  add_subdirectory(platform/win32/testing/windows)
  # Our windows.h describes the 64-bit platform only, so only that build compares it.
  if(SM_MINGW_ARCH STREQUAL "x86_64")
    add_subdirectory(platform/win32/conformance)
  endif()
  add_subdirectory(platform/win32/conformance/api)
  add_subdirectory(platform/framework/windows)
endif()
sm_add_subdirectories(platform/protocols src/hwdev src/diskhealth platform/cli platform/framework src/hwctl)

# The programs: hwwatch, hwsetup and mrview, with remoteio beside them (cmake/windows/Programs.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/windows/Programs.cmake)

# The exports outside programs bind to: hwdev's flat functions and diskhealth's nine under their
# plain names, and on 32-bit Windows under the decorated names of its definition file as well.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/hwdev/flat.h _flat REGEX "^HWDEV_FLAT ")
string(REGEX MATCHALL "[A-Za-z]+\\(" _flat "${_flat}")
string(REPLACE "(" "" _flat "${_flat}")
file(STRINGS ${PROJECT_SOURCE_DIR}/src/diskhealth/include/diskhealth.h _smart REGEX "^DISKHEALTH_API ")
string(REGEX MATCHALL "[A-Za-z]+\\(" _smart "${_smart}")
string(REPLACE "(" "" _smart "${_smart}")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/diskhealth/diskhealth-i686.def _smart REGEX "^    [A-Za-z_]")
  string(REGEX REPLACE " = [^;]*" "" _smart "${_smart}")
  string(REPLACE " " "" _smart "${_smart}")
endif()
foreach(_lib hwdev diskhealth)
  set(_names ${_flat})
  if(_lib STREQUAL "diskhealth")
    set(_names ${_smart})
  endif()
  add_test(NAME ${_lib}_exports COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${_lib}>
    "-DNAMES=${_names}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endforeach()

# hwctl's classes and functions (HWCTL_API) as parts of the decorated names that programs bind to:
# each class or function name with its length, as the names of its members carry it (a function's
# return type may be several words: "unsigned long").
file(GLOB _hwctl_headers ${PROJECT_SOURCE_DIR}/src/hwctl/include/hwctl/*.h)
set(_hwctl_names "")
foreach(_header IN LISTS _hwctl_headers)
  file(STRINGS ${_header} _decls REGEX "^(class )?HWCTL_API ")
  foreach(_decl IN LISTS _decls)
    string(REGEX REPLACE "^class HWCTL_API ([A-Za-z_]+).*" "\\1" _decl "${_decl}")
    string(REGEX REPLACE "^HWCTL_API [A-Za-z_ *]+[ *]([A-Za-z_]+)\\(.*" "\\1" _decl "${_decl}")
    string(LENGTH "${_decl}" _length)
    list(APPEND _hwctl_names "${_length}${_decl}")
  endforeach()
endforeach()
if(TARGET hwctl)
  add_test(NAME hwctl_exports COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:hwctl>
    "-DNAMES=${_hwctl_names}" -DPART=ON -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endif()
