# cmake -DEXECUTABLE=... -DOBJDUMP=... -P CheckQtCoreOnly.cmake
# Fails when the executable needs a Qt library other than QtCore (QtGui,
# QtWidgets, ...): read from its dynamic section, what the loader will load.
execute_process(COMMAND ${OBJDUMP} -p ${EXECUTABLE}
  OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot read ${EXECUTABLE}: ${_err}")
endif()
string(REGEX MATCHALL "NEEDED[ \t]+[^\r\n]+" _needed "${_dump}")
set(_qt "")
foreach(_line IN LISTS _needed)
  string(REGEX REPLACE "NEEDED[ \t]+" "" _lib "${_line}")
  if(_lib MATCHES "^libQt[0-9]*")
    list(APPEND _qt ${_lib})
    if(NOT _lib MATCHES "^libQt[0-9]*Core\\.so")
      message(FATAL_ERROR "${EXECUTABLE} needs ${_lib}: only QtCore may be linked")
    endif()
  endif()
endforeach()
if(NOT _qt)
  message(FATAL_ERROR "${EXECUTABLE} needs no Qt library at all: the check reads the wrong file")
endif()
message(STATUS "${EXECUTABLE}: Qt libraries needed: ${_qt}")
