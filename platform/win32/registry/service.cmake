# The registry keeps its keys and values in one SQLite database of the machine.
find_package(SQLite3 REQUIRED)
target_link_libraries(win32 PRIVATE SQLite::SQLite3)

# The registry's tests and its fuzz target make, damage and check database files of their own with
# SQLite (the fuzz target on a machine of its own).
function(_sm_registry_tests_link_sqlite)
  if(TARGET win32_registry_tests)
    target_link_libraries(win32_registry_tests PRIVATE SQLite::SQLite3)
  endif()
  if(TARGET store_open_fuzz)
    target_link_libraries(store_open_fuzz PRIVATE SQLite::SQLite3 win32_testing)
  endif()
endfunction()
cmake_language(DEFER CALL _sm_registry_tests_link_sqlite)
