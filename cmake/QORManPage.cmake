# Writes the manual page qor-options(1), gzipped, from the program's own
# --help and --version, with help2man (script mode):
#   cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=.../qor-options.1.gz -P QORManPage.cmake
# The help's "Subcommands:" and "Exit status:" blocks become the sections
# COMMANDS and EXIT STATUS (help2man makes its own sections only of the
# headings it knows: Options, Environment, Files, ...).
foreach(variable HELP2MAN PROGRAM OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "QORManPage.cmake needs -D${variable}=...")
  endif()
endforeach()
get_filename_component(directory "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
# The help as a person reads it in any locale; the page's date from
# SOURCE_DATE_EPOCH when the build sets one.
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1
          "--name=the options dialog of the Part settings page" "--output=${page}.tmp" "${PROGRAM}"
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
file(WRITE "${page}" "${roff}")
# -n: no name or time in the archive, so the same page gives the same file.
execute_process(COMMAND gzip -9nf "${page}" WORKING_DIRECTORY "${directory}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
