# SPDX-License-Identifier: Apache-2.0
# Writes the manual page qor-options(1), gzipped, from the program's own
# --help, each command's --help and --version, with help2man (script mode):
#   cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=.../qor-options.1.gz -P QORManPage.cmake
# The help's "Subcommands:" and "Exit status:" blocks become the sections
# COMMANDS and EXIT STATUS (help2man makes its own sections only of the
# headings it knows: Options, Environment, Files, ...); the section COMMAND
# OPTIONS gives each command's usage, operands and options as its own help
# says them, and SEE ALSO comes from qor-options.see-also beside this file.
foreach(variable HELP2MAN PROGRAM OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "QORManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

# Text of the help as roff: backslashes and minus signs escaped (an option
# stays one to copy), no line starting as a request.
function(qor_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help's lines as a list. Its ';' and brackets would be taken for list
# syntax: they travel as other bytes and come back in qor_roff_line.
string(ASCII 30 semicolon)
string(ASCII 28 open)
string(ASCII 29 close)
function(qor_help_lines text out)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
function(qor_roff_line line out)
  string(REPLACE "${semicolon}" ";" line "${line}")
  string(REPLACE "${open}" "[" line "${line}")
  string(REPLACE "${close}" "]" line "${line}")
  qor_roff("${line}" line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(qor_help out)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " words)
    message(FATAL_ERROR "${PROGRAM} ${words} --help failed")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# Each command's part of the page: its usage as the heading, what it does,
# then its operands and options (each command's own --help but --help).
function(qor_command_options out)
  qor_help(help)
  qor_help_lines("${help}" lines)
  set(commands)
  set(in_block OFF)
  foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
      set(in_block ON)
    elseif(in_block AND line MATCHES "^  ([a-z][a-z-]*) ")
      list(APPEND commands ${CMAKE_MATCH_1})
    elseif(in_block)
      set(in_block OFF)
    endif()
  endforeach()
  if(NOT commands)
    message(FATAL_ERROR "the help of ${PROGRAM} lists no command")
  endif()
  set(roff ".SH \"COMMAND OPTIONS\"\n")
  foreach(command IN LISTS commands)
    qor_help(help ${command})
    qor_help_lines("${help}" lines)
    set(what "")
    set(part "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^Usage: (.*)$")
        qor_roff_line("${CMAKE_MATCH_1}" usage)
      elseif(line STREQUAL "" OR line MATCHES "^(Options|Positionals):$" OR line MATCHES "^  -h,--help ")
      elseif(line MATCHES "^  ([^ ]+( [^ ]+)*)   *([^ ].*)$")
        qor_roff_line("${CMAKE_MATCH_1}" term)
        qor_roff_line("${CMAKE_MATCH_3}" text)
        string(APPEND part ".TP\n\\fB${term}\\fR\n${text}\n")
      elseif(NOT usage AND what STREQUAL "")
        qor_roff_line("${line}" what)
      else()
        qor_roff_line("${line}" text)
        string(APPEND part ".PP\n${text}\n")
      endif()
    endforeach()
    string(APPEND roff ".SS \"${usage}\"\n${what}\n${part}")
    set(usage "")
  endforeach()
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()
get_filename_component(directory "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
# The help as a person reads it in any locale; the page's date from
# SOURCE_DATE_EPOCH when the build sets one.
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1
          "--name=the options dialog of the Part settings page"
          "--include=${CMAKE_CURRENT_LIST_DIR}/qor-options.see-also" "--output=${page}.tmp" "${PROGRAM}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man could not make the manual page of ${PROGRAM}")
endif()
file(READ "${page}.tmp" roff)
file(REMOVE "${page}.tmp")
foreach(heading "Subcommands:;COMMANDS" "Exit status:;EXIT STATUS")
  list(GET heading 0 from)
  list(GET heading 1 to)
  string(FIND "${roff}" ".SS \"${from}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the help of ${PROGRAM} has no block \"${from}\"")
  endif()
  string(REPLACE ".SS \"${from}\"" ".SH \"${to}\"" roff "${roff}")
endforeach()
# After the list of commands, before the environment.
qor_command_options(command_options)
string(FIND "${roff}" ".SH ENVIRONMENT\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the manual page of ${PROGRAM} has no section ENVIRONMENT")
endif()
string(SUBSTRING "${roff}" 0 ${at} before)
string(SUBSTRING "${roff}" ${at} -1 after)
set(roff "${before}${command_options}${after}")
file(WRITE "${page}" "${roff}")
# -n: no name or time in the archive, so the same page gives the same file.
execute_process(COMMAND gzip -9nf "${page}" WORKING_DIRECTORY "${directory}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
