# The event-log store is an SQLite database of the machine. Another service may already have found it.
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
target_link_libraries(win32 PRIVATE SQLite::SQLite3)
