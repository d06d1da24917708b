# SPDX-License-Identifier: Apache-2.0
# Run by CTest as `cmake -P`: QORTie refuses, at compile time and naming the
# operation, a component that leaves GetMetaObject, IsA or IsAKindOf to the
# host's base class (its page could never be found or reached), and takes
# one that declares all three.
#
# Variables: CXX_COMPILER, SOURCE (TieComponentCheck.cpp), INCLUDE_DIRS
# ('|'-separated), WORK_DIR.
cmake_minimum_required(VERSION 3.25)

set(flags -std=c++17 -fsyntax-only)
string(REPLACE "|" ";" INCLUDE_DIRS "${INCLUDE_DIRS}")
foreach(dir IN LISTS INCLUDE_DIRS)
  list(APPEND flags "-I${dir}")
endforeach()

# LEAVE_OUT, then what the compiler must say ("" for: compiles).
set(cases
  "0|"
  "EDITOR_GetMetaObject|declares GetMetaObject\\(\\) const"
  "EDITOR_IsA|declares IsA\\(\\) const"
  "EDITOR_IsAKindOf|declares IsAKindOf\\(const char\\*\\) const"
  "FACTORY_IsA|declares IsA\\(\\) const")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 leaveOut)
  list(GET c 1 expected)
  execute_process(COMMAND ${CXX_COMPILER} ${flags} -DLEAVE_OUT=${leaveOut} ${SOURCE}
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "a component that declares all three does not compile:\n${err}")
    endif()
  elseif(code EQUAL 0)
    message(FATAL_ERROR "${leaveOut} left to the host's base class compiles")
  elseif(NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${leaveOut} left out: the compiler does not say '${expected}':\n${err}")
  endif()
endforeach()
