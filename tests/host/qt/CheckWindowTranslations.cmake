# SPDX-License-Identifier: Apache-2.0
# Every text the window shows exists in each shipped translation:
# - each key of the window's own texts (the WindowText calls of the windowed
#   front end and of the options window) in resources/LANG/QORWindow.qres,
#   and no key there that no code asks for;
# - each key of the page's texts (resources/QORPrtPropertyFrame.qres) in
#   resources/LANG/QORPrtPropertyFrame.qres, and none that the page lacks.
# A text missing from a translation would show in English in the middle of
# the other language. Run as cmake -DSOURCE_DIR=... -DLANGUAGES=de;fr -P.
cmake_minimum_required(VERSION 3.25)

# The keys of a resource file ("Key = text" lines; '#' starts a comment).
function(resource_keys file out)
  if(NOT EXISTS "${file}")
    message(SEND_ERROR "missing translation file ${file}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${file}" lines ENCODING UTF-8)
  set(keys)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_.-]*)[ \t]*=[ \t]*(.*)$")
      if(CMAKE_MATCH_2 STREQUAL "")
        message(SEND_ERROR "${file}: the text of ${CMAKE_MATCH_1} is empty")
      endif()
      list(APPEND keys "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

# Reports the keys of wanted missing from have, and those of have that
# wanted lacks, naming file.
function(compare wanted have file)
  foreach(key IN LISTS wanted)
    if(NOT key IN_LIST have)
      message(SEND_ERROR "${file} has no text for ${key}")
    endif()
  endforeach()
  foreach(key IN LISTS have)
    if(NOT key IN_LIST wanted)
      message(SEND_ERROR "${file} has a text for ${key}, which nothing shows")
    endif()
  endforeach()
endfunction()

file(GLOB sources "${SOURCE_DIR}/host/src/qt/*.cpp" "${SOURCE_DIR}/apps/*.cpp")
set(window_keys)
foreach(source IN LISTS sources)
  file(READ "${source}" code)
  string(REGEX MATCHALL "WindowText\\([ \t\r\n]*\"[A-Za-z0-9_]+\"" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE ".*\"([A-Za-z0-9_]+)\"" "\\1" key "${call}")
    list(APPEND window_keys "${key}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES window_keys)
list(LENGTH window_keys count)
if(count LESS 10)
  message(FATAL_ERROR "found only ${count} window texts in the sources: is SOURCE_DIR right?")
endif()
resource_keys("${SOURCE_DIR}/resources/QORPrtPropertyFrame.qres" page_keys)

foreach(language IN LISTS LANGUAGES)
  set(window_file "${SOURCE_DIR}/resources/${language}/QORWindow.qres")
  set(page_file "${SOURCE_DIR}/resources/${language}/QORPrtPropertyFrame.qres")
  resource_keys("${window_file}" have)
  compare("${window_keys}" "${have}" "${window_file}")
  resource_keys("${page_file}" have)
  compare("${page_keys}" "${have}" "${page_file}")
endforeach()
