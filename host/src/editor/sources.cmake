# SPDX-License-Identifier: Apache-2.0
list(APPEND QOR_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventSubscriber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPages.cpp
)
