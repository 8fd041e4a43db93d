# One static library per module. Sources are every .cc file of the module's tree except
# tests/ and the files named in EXCLUDE (program entry points); tests are tests/*_test.cc.
# A directory may set NORVANE_TEST_PREFIX to name its tests for `ctest -R` (for example "ui_records.").
function(norvane_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  norvane_module_tests(${target} ${ARG_TEST_DEPS})
endfunction()

function(norvane_module_tests target)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${target}_tests ${test_sources})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARGN} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target}_tests PRIVATE
    NORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    NORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${target}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_PREFIX "${NORVANE_TEST_PREFIX}"
    PROPERTIES TIMEOUT 300)
endfunction()
