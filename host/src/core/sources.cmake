# SPDX-License-Identifier: Apache-2.0
list(APPEND QOR_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BaseUnknown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetaClass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourcePath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TieSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Trace.cpp
)
