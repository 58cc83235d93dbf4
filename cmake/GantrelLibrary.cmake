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
