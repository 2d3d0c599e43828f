# The event-log store is an SQLite database of the machine. Another service may already have found it.
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
target_link_libraries(win32 PRIVATE SQLite::SQLite3)

# The journal's read-back beside a journald of the test's own (the test skips itself elsewhere).
if(SM_BUILD_TESTS AND NOT SM_BUILD_FUZZERS)
  add_test(NAME EventLogJournal.ReadBackBesidePrivateJournald
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/with-journald $<TARGET_FILE:win32_eventlog_tests>
            --gtest_filter=EventLogJournal.RecordReadBackFromTheJournal)
  set_tests_properties(EventLogJournal.ReadBackBesidePrivateJournald PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endif()
