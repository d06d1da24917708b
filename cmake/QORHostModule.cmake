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
#                      [INSTALL_DESTINATION <dir>])
#     add_library(<name> SHARED <source>...), linked with QOR::Host, made a
#     module as above and installed into <dir> (default
#     ${CMAKE_INSTALL_LIBDIR}/qor/modules of the project's prefix: configure
#     the module with the host's prefix for the host to find it there).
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

function(qorhost_add_module name)
  cmake_parse_arguments(M "" "VERSION_SCRIPT;INSTALL_DESTINATION" "SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "qorhost_add_module(${name}): SOURCES is required")
  endif()
  if(NOT M_INSTALL_DESTINATION)
    set(M_INSTALL_DESTINATION "${CMAKE_INSTALL_LIBDIR}/${QORHOST_MODULE_SUBDIR}")
  endif()
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE QOR::Host)
  qorhost_module(${name} VERSION_SCRIPT "${M_VERSION_SCRIPT}")
  install(TARGETS ${name} LIBRARY DESTINATION "${M_INSTALL_DESTINATION}")
endfunction()
