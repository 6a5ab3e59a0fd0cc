# Compiles SOURCE twice: as it stands, which must succeed, and with MISUSE defined, where each
# line marked "// refused:" must be an error of its own (the compiler goes on past each error,
# so one compile checks every line).
# cmake -DCOMPILER=… -DSOURCE=… -DINCLUDE=… [-DFLAGS=…] -P CompileFail.cmake
set(_command ${COMPILER} -std=c++20 -fsyntax-only -x c++ -I${INCLUDE} ${FLAGS} ${SOURCE})
execute_process(COMMAND ${_command} RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile as it stands:\n${_errors}")
endif()
execute_process(COMMAND ${_command} -DMISUSE -ferror-limit=0 -fno-caret-diagnostics RESULT_VARIABLE _result
                ERROR_VARIABLE _errors)
file(STRINGS ${SOURCE} _lines)
set(_number 0)
set(_refused 0)
set(_accepted "")
foreach(_line IN LISTS _lines)
  math(EXPR _number "${_number} + 1")
  if(_line MATCHES "// refused: (.*)$")
    math(EXPR _refused "${_refused} + 1")
    string(FIND "${_errors}" ":${_number}:" _at)
    if(_at EQUAL -1)
      list(APPEND _accepted "line ${_number} (${CMAKE_MATCH_1})")
    endif()
  endif()
endforeach()
if(_result EQUAL 0 OR _refused EQUAL 0 OR _accepted)
  message(FATAL_ERROR "${SOURCE}: the compiler accepted what it must refuse: ${_accepted}\n${_errors}")
endif()
message(STATUS "${SOURCE}: compiles as it stands, and each of its ${_refused} misuses is an error")
