# SPDX-License-Identifier: Apache-2.0
# The commands of qor-options, for the program and for the tests and fuzz
# targets that compile them in.
set(QOR_OPTIONS_COMMAND_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AdminCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Operands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PagesCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Printing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserCommands.cpp
)
