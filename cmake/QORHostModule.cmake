# SPDX-License-Identifier: Apache-2.0
# Building a module of the host: a shared library the host's loader finds by
# name in its plug-in folder (<libdir>/qor/modules, relative to the host
# library), checks by its marker and registers through its table. Used by the
# product's own modules and installed with the SDK (find_package(QORHost)).
#
#   qorhost_module(<target> VERSION_SCRIPT <file>)
#     Makes the shared library <target> a module: compiled with hidden
#     visibility (inline functions too), linked with the version script
#     <file> (only the names it lists stay exported: the marker, the tie
#     creation functions and what the host calls), with no undefined symbol
#     left, and with its registration table (section "vekom") placed under
#     RELRO. No "lib" prefix change, no soname version: the host opens
#     lib<name>.so by file name. Found at run time: libQORHost.so.1 two folders
#     up, as installed.
#
#   qorhost_add_module(<name> VERSION_SCRIPT <file> SOURCES <source>...
#                      [RESOURCES <file>...]
#                      [INSTALL_DESTINATION <dir>] [RESOURCE_DESTINATION <dir>])
#     add_library(<name> SHARED <source>...), linked with QOR::Host, made a
#     module as above, and installed where the host looks: the module into
#     the host's plug-in folder, the RESOURCES (the page's texts, its
#     settings schema <repository>.schema.json; a folder keeps its name, as
#     translations in de/ or fr/ do) into the host's resource folder.
#
#     Built against an installed SDK (find_package(QORHost)), those are the
#     folders of that SDK's host, QORHost_MODULE_DIR and QORHost_RESOURCE_DIR:
#     against the packaged SDK a module lands where the packaged host looks,
#     against an SDK in another prefix in that prefix, whatever
#     CMAKE_INSTALL_PREFIX says. `cmake --install` then needs no prefix, and
#     DESTDIR still stages the files for a package.
#
#     To install elsewhere (a folder named in QOR_MODULE_PATH and
#     QOR_RESOURCE_PATH, say): INSTALL_DESTINATION and RESOURCE_DESTINATION
#     in the call, or, without changing the project, the cache variables
#     QORHOST_MODULE_INSTALL_DIR and QORHOST_RESOURCE_INSTALL_DIR on the
#     command line. A relative folder is taken under CMAKE_INSTALL_PREFIX.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(QORHOST_REGISTRATION_LINKER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QORHostRegistration.ld"
  CACHE INTERNAL "Linker script placing a module's registration table under RELRO")
set(QORHOST_MODULE_SUBDIR "qor/modules"
  CACHE INTERNAL "The host's plug-in folder, relative to the folder of the host library")

function(qorhost_module target)
  cmake_parse_arguments(M "" "VERSION_SCRIPT" "" ${ARGN})
  if(NOT M_VERSION_SCRIPT)
    message(FATAL_ERROR "qorhost_module(${target}): VERSION_SCRIPT is required")
  endif()
  get_filename_component(script "${M_VERSION_SCRIPT}" ABSOLUTE)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../..")
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${script}"
    "-Wl,-T,${QORHOST_REGISTRATION_LINKER_SCRIPT}"
    "-Wl,--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY
    LINK_DEPENDS "${script}" "${QORHOST_REGISTRATION_LINKER_SCRIPT}")
endfunction()

set(QORHOST_MODULE_INSTALL_DIR "" CACHE PATH
  "Where qorhost_add_module installs modules (empty: the host's plug-in folder)")
set(QORHOST_RESOURCE_INSTALL_DIR "" CACHE PATH
  "Where qorhost_add_module installs a module's resources (empty: the host's resource folder)")

function(qorhost_add_module name)
  cmake_parse_arguments(M "" "VERSION_SCRIPT;INSTALL_DESTINATION;RESOURCE_DESTINATION"
    "SOURCES;RESOURCES" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "qorhost_add_module(${name}): SOURCES is required")
  endif()
  # The call's folder, else the command line's, else the host's (an
  # installed SDK's, else the project's own prefix, inside the host's tree).
  foreach(kind IN ITEMS MODULE RESOURCE)
    if(kind STREQUAL "MODULE")
      set(given "${M_INSTALL_DESTINATION}")
      set(hosts "${QORHost_MODULE_DIR}")
      set(fallback "${CMAKE_INSTALL_LIBDIR}/${QORHOST_MODULE_SUBDIR}")
    else()
      set(given "${M_RESOURCE_DESTINATION}")
      set(hosts "${QORHost_RESOURCE_DIR}")
      set(fallback "${CMAKE_INSTALL_DATADIR}/qor/resources")
    endif()
    if(given)
      set(${kind}_DIR "${given}")
    elseif(QORHOST_${kind}_INSTALL_DIR)
      set(${kind}_DIR "${QORHOST_${kind}_INSTALL_DIR}")
    elseif(hosts)
      set(${kind}_DIR "${hosts}")
    else()
      set(${kind}_DIR "${fallback}")
    endif()
  endforeach()
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE QOR::Host)
  qorhost_module(${name} VERSION_SCRIPT "${M_VERSION_SCRIPT}")
  install(TARGETS ${name} LIBRARY DESTINATION "${MODULE_DIR}")
  foreach(resource IN LISTS M_RESOURCES)
    if(IS_DIRECTORY "${resource}" OR IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${resource}")
      install(DIRECTORY "${resource}" DESTINATION "${RESOURCE_DIR}")
    else()
      install(FILES "${resource}" DESTINATION "${RESOURCE_DIR}")
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES
    QORHOST_MODULE_INSTALL_DIR "${MODULE_DIR}" QORHOST_RESOURCE_INSTALL_DIR "${RESOURCE_DIR}")
endfunction()
