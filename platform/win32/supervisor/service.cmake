# The service manager's notifications go through libsystemd.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(win32 PRIVATE PkgConfig::LIBSYSTEMD)
