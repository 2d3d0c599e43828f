# The system's programs on Windows: programs of the Windows (GUI) subsystem, with no console
# window, their icons and version information as resources. Their Linux tests stay on Linux (they
# serve the board simulator on the machine's Unix sockets); tests/windows runs the programs
# themselves under Wine.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_sm_tests ${SM_BUILD_TESTS})
set(SM_BUILD_TESTS OFF)
sm_add_subdirectories(outside/remoteio src/hwwatch src/hwsetup outside/mrview)
set(SM_BUILD_TESTS ${_sm_tests})
# Windows Sockets for the Remote RAS server and the settings program's addresses.
target_link_libraries(hwwatch_remote_protocol PUBLIC ws2_32)
target_link_libraries(hwsetup_pages PUBLIC ws2_32)

# sm_windows_program(target DESCRIPTION text [ICONS id picture ...]): `target` as a program of the
# Windows subsystem; each icon resource `id` is made from the sizes icons/<picture>_<size>.xpm of
# the program's source folder, the pictures the Linux window layer shows.
function(sm_windows_program target)
  cmake_parse_arguments(P "" "DESCRIPTION" "ICONS" ${ARGN})
  get_target_property(_dir ${target} SOURCE_DIR)
  set(SM_RC_NAME ${target})
  set(SM_RC_DESCRIPTION "${P_DESCRIPTION}")
  set(SM_RC_ICONS "")
  set(_out ${CMAKE_BINARY_DIR}/resources/${target})
  file(MAKE_DIRECTORY ${_out})
  while(P_ICONS)
    list(POP_FRONT P_ICONS _id _picture)
    file(GLOB _xpm ${_dir}/icons/${_picture}_*.xpm)
    if(NOT _xpm)
      message(FATAL_ERROR "no pictures ${_dir}/icons/${_picture}_*.xpm for icon ${_id} of ${target}")
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_xpm})
    execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/windows/xpm2ico.py
      ${_out}/${_picture}.ico ${_xpm} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "icon ${_picture} of ${target}: ${_rc}")
    endif()
    string(APPEND SM_RC_ICONS "${_id} ICON \"${_out}/${_picture}.ico\"\n")
  endwhile()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${_out}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${_out}/${target}.rc)
  # The runtime's own main() calls WinMain, which framework_main holds (stdcall-decorated on 32 bits).
  set(_entry WinMain)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_entry _WinMain@16)
  endif()
  target_link_options(${target} PRIVATE -mwindows -Wl,--undefined=${_entry})
endfunction()

sm_windows_program(hwwatch DESCRIPTION "System Monitor"
  ICONS 128 monitor_normal 133 monitor_normal 140 monitor_error)
sm_windows_program(hwsetup DESCRIPTION "System Monitor Property" ICONS 128 settings)
sm_windows_program(mrview DESCRIPTION "Mirror-disk viewer")

# hwsimdrv.sys: the board simulator's devices as the platform's own, a kernel-mode driver for
# trying the programs on the simulated board (outside/hwsim/windows); no product DLL knows of it.
add_library(hwsimdrv SHARED ${CMAKE_SOURCE_DIR}/outside/hwsim/windows/hwsimdrv.c)
set_target_properties(hwsimdrv PROPERTIES SUFFIX .sys)
target_include_directories(hwsimdrv SYSTEM PRIVATE /usr/${SM_MINGW_ARCH}-w64-mingw32/include/ddk /usr/share/mingw-w64/include/ddk)
target_compile_options(hwsimdrv PRIVATE -Wall -Wextra $<$<BOOL:${SM_WERROR}>:-Werror>)
set(_entry DriverEntry)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_entry _DriverEntry@8)
endif()
target_link_options(hwsimdrv PRIVATE -nostdlib -nostartfiles -Wl,--subsystem,native -Wl,--entry,${_entry}
  -Wl,--image-base,0x10000)
target_link_libraries(hwsimdrv PRIVATE ntoskrnl ws2_32)
install(TARGETS hwsimdrv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/drivers)

if(SM_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()

# Each image is of its subsystem and has its entry point (on 32 bits the entries are decorated).
foreach(_image hwwatch hwsetup mrview hwsimdrv)
  set(_subsystem "Windows GUI")
  if(_image STREQUAL "hwsimdrv")
    set(_subsystem "NT native")
  endif()
  add_test(NAME ${_image}_image COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:${_image}>
    "-DSUBSYSTEM=${_subsystem}" -P ${CMAKE_SOURCE_DIR}/cmake/windows/CheckImage.cmake)
endforeach()
