# SPDX-License-Identifier: Apache-2.0
list(APPEND QOR_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrontEnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextFrontEnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Widgets.cpp
)
