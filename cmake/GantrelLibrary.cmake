# One static library per source folder. Sources are globbed so that a new
# window is one new file pair, not an edit of the build files as well.
#
# HOT marks the decoders whose speed the benchmarks hold to: an optimised
# build never compiles them as unity units, where GCC's inliner, bounded by
# the size of the whole unit, left their inner loops at half speed. The
# sanitizer tree, where speed is not measured, keeps the quicker build.
function(gantrel_library name)
  cmake_parse_arguments(ARG "HOT" "" "LINK" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  if(ARG_HOT AND CMAKE_BUILD_TYPE STREQUAL "Release")
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# One GoogleTest executable per test folder; widget tests run on Qt's
# offscreen platform. With GANTREL_TEST_SHARDS off (the dev tree) each test
# case is its own CTest entry. With it on (the asan tree that scripts/test
# runs) each program runs as SHARDS entries, each a share of its cases
# through GoogleTest's sharding: a sanitized process with a QApplication
# costs about 0.3 s to start and end, which over five hundred cases was a
# minute of the run on two cores.
option(GANTREL_TEST_SHARDS "Run each test program as a few CTest entries instead of one per test case" OFF)
function(gantrel_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "LINK;ENV" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock gantrel_testsupport)
  target_compile_definitions(${name} PRIVATE
    GANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GANTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    GANTREL_PYTHON="${Python3_EXECUTABLE}")
  if(NOT GANTREL_TEST_SHARDS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR _last "${ARG_SHARDS} - 1")
  foreach(_shard RANGE ${_last})
    math(EXPR _number "${_shard} + 1")
    set(_test "${name}.shard${_number}of${ARG_SHARDS}")
    add_test(NAME ${_test} COMMAND ${name} --gtest_brief=1)
    # The programs with most shards are the longest: started first, they do
    # not leave one core busy alone at the end of a clean run.
    set_tests_properties(${_test} PROPERTIES COST ${ARG_SHARDS} ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${_shard};${ARG_ENV}")
  endforeach()
endfunction()

# A library the program opens itself when first needed (dynload/): `target`
# is compiled against its headers but not linked to it. The file name the
# loader finds it under (its SONAME, e.g. libcurl.so.4) is read from the
# library pkg-config found, so the program opens the one whose headers it was
# compiled with; the target sees it as GANTREL_<prefix>_SONAME, and the
# package lists it (Packaging.cmake) through GANTREL_OPENED_LIBRARIES.
function(gantrel_opened_library target prefix)
  list(GET ${prefix}_LINK_LIBRARIES 0 _library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${_library}
    OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR NOT _dump MATCHES "SONAME[ \t]+([^ \t\r\n]+)")
    message(FATAL_ERROR "cannot read the SONAME of ${_library}")
  endif()
  set(_soname ${CMAKE_MATCH_1})
  target_compile_definitions(${target} PRIVATE GANTREL_${prefix}_SONAME="${_soname}")
  target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${${prefix}_CFLAGS_OTHER})
  target_link_libraries(${target} PUBLIC gantrel_dynload)
  set_property(GLOBAL APPEND PROPERTY GANTREL_OPENED_LIBRARIES ${_soname})
endfunction()
