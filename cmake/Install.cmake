# Installing like a Linux library: every public header below include/sysmon (no windows.h at the top
# of a system include folder), run-time libraries apart from their development files, a CMake
# package and a pkg-config file per public library. Components: libs, qt, dev, programs, simulator
# (the .deb packages of packaging/).
set(SM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/sysmon)
set(SM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(SM_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# sm_install_library(target [EXPORT set] [HEADERS dir...] [COMPONENT c]): the shared library
# (run-time part in libs, or c; its link name in dev), its header folders' contents below
# include/sysmon, and the target in the export set of a CMake package.
function(sm_install_library target)
  cmake_parse_arguments(L "" "EXPORT;COMPONENT" "HEADERS" ${ARGN})
  if(NOT L_COMPONENT)
    set(L_COMPONENT libs)
  endif()
  set(_export)
  # The CMake packages and pkg-config files are the Linux build's; a Windows build installs DLLs
  # and import libraries.
  if(L_EXPORT AND NOT WIN32)
    set(_export EXPORT ${L_EXPORT})
  endif()
  install(TARGETS ${target} ${_export}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${L_COMPONENT} NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${L_COMPONENT}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  foreach(_dir IN LISTS L_HEADERS)
    install(DIRECTORY ${_dir}/ DESTINATION ${SM_INSTALL_INCLUDEDIR} COMPONENT dev PATTERN "testing" EXCLUDE)
  endforeach()
endfunction()

# sm_install_package(name EXPORT set NAMESPACE ns DEPENDS pkg... PKGCONFIG_REQUIRES pc... LIBS -l...
#                    DESCRIPTION text): <name>Config.cmake (find_package) and <name>.pc (pkg-config),
# both relocatable, for the development package.
function(sm_install_package name)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(P "" "EXPORT;NAMESPACE;DESCRIPTION" "DEPENDS;PKGCONFIG_REQUIRES;LIBS" ${ARGN})
  install(EXPORT ${P_EXPORT} NAMESPACE ${P_NAMESPACE}:: DESTINATION ${SM_INSTALL_CMAKEDIR}/${name} COMPONENT dev)
  set(SM_PACKAGE_NAME ${name})
  set(SM_PACKAGE_EXPORT ${P_EXPORT})
  set(SM_PACKAGE_DEPENDS "")
  foreach(_d IN LISTS P_DEPENDS)
    string(APPEND SM_PACKAGE_DEPENDS "find_dependency(${_d})\n")
  endforeach()
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake INSTALL_DESTINATION ${SM_INSTALL_CMAKEDIR}/${name})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${SM_INSTALL_CMAKEDIR}/${name} COMPONENT dev)

  # The prefix from the .pc file's own place, so that an installation moved as a whole still works.
  file(RELATIVE_PATH _up ${CMAKE_INSTALL_PREFIX}/${SM_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" _up "${_up}")
  list(JOIN P_PKGCONFIG_REQUIRES " " _requires)
  list(JOIN P_LIBS " " _libs)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc
    "prefix=\${pcfiledir}/${_up}\n"
    "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
    "includedir=\${prefix}/${SM_INSTALL_INCLUDEDIR}\n\n"
    "Name: ${name}\n"
    "Description: ${P_DESCRIPTION}\n"
    "Version: ${PROJECT_VERSION}\n"
    "Requires: ${_requires}\n"
    "Cflags: -I\${includedir}\n"
    "Libs: -L\${libdir} ${_libs}\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${SM_INSTALL_PKGCONFIGDIR} COMPONENT dev)
endfunction()
