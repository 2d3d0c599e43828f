# Shared helpers of the project's build.

# Components are added as they come into being; a folder without a CMakeLists.txt is skipped.
function(sm_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}")
    endif()
  endforeach()
endfunction()

# Our own code builds with every warning (as errors with SM_WERROR); third-party headers come in as SYSTEM.
function(sm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${SM_WERROR}>:-Werror>
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  # GCC 12 at -O3 reports its own std::string concatenation as overlapping copies (GCC bug 105329,
  # 105651): a false positive in libstdc++ that stays a warning there rather than fail the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
  endif()
endfunction()

# Shared libraries find their siblings next to themselves; programs look in ../lib.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN:$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# sm_add_gtest(name SOURCES ... LIBS ...): one GoogleTest executable, its cases registered with CTest.
function(sm_add_gtest name)
  if(NOT SM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  sm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) a process start costs more than most cases: one test per executable.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()

# sm_add_benchmark(name SOURCES ... LIBS ...): a Google Benchmark executable (not run by CTest).
function(sm_add_benchmark name)
  if(NOT SM_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  sm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# sm_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target; built only with clang and SM_BUILD_FUZZERS.
function(sm_add_fuzzer name)
  if(NOT SM_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  sm_warnings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # `cmake --build --target fuzzers` builds them all; fuzzers.txt lists "name path" for CI to run.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _sm_write_fuzzer_list)
  endif()
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY SM_FUZZERS "${name} $<TARGET_FILE:${name}>")
endfunction()

function(_sm_write_fuzzer_list)
  get_property(_fuzzers GLOBAL PROPERTY SM_FUZZERS)
  list(JOIN _fuzzers "\n" _text)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers.txt" CONTENT "${_text}\n")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)
