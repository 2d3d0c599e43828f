# The registry keeps its keys and values in one SQLite database of the machine.
find_package(SQLite3 REQUIRED)
target_link_libraries(win32 PRIVATE SQLite::SQLite3)

# The registry's tests make and damage database files of their own with SQLite.
function(_sm_registry_tests_link_sqlite)
  if(TARGET win32_registry_tests)
    target_link_libraries(win32_registry_tests PRIVATE SQLite::SQLite3)
  endif()
endfunction()
cmake_language(DEFER CALL _sm_registry_tests_link_sqlite)
