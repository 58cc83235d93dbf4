# One static library per source folder. Sources are globbed so that a new
# window is one new file pair, not an edit of the build files as well.
function(gantrel_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# One GoogleTest executable per test folder, each test case its own CTest
# entry; widget tests run on Qt's offscreen platform.
function(gantrel_test name)
  cmake_parse_arguments(ARG "" "" "LINK;ENV" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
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
