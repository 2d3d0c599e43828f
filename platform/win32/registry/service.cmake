# The registry keeps its keys and values in one SQLite database of the machine.
find_package(SQLite3 REQUIRED)
target_link_libraries(win32 PRIVATE SQLite::SQLite3)
