# Debian packages, built with CPack from an install with prefix /usr (the
# `package` presets: `cmake --workflow --preset package`):
#
#   libqorhost1        the host library and its window library (Runtime)
#   qor-part-settings  the Part module, its resources and settings schema (Part)
#   qor-options        the program, its windowed commands and what comes with
#                      it: man page, completion, desktop entry (Program)
#   libqorhost-dev     the SDK: headers, CMake package, qorhost.pc (Development)
#
# Every install() rule names one of these components. Dependencies between
# the packages come from the components'; those on Debian's libraries from
# dpkg-shlibdeps. tools/check-packages runs lintian on them and runs
# qor-options from a root they were unpacked into.
option(QOR_DEBIAN_PACKAGES "Install the Debian documentation files the packages carry" OFF)

set(QOR_DEB_NAME_Runtime libqorhost1)
set(QOR_DEB_NAME_Part qor-part-settings)
set(QOR_DEB_NAME_Program qor-options)
set(QOR_DEB_NAME_Development libqorhost-dev)

if(QOR_DEBIAN_PACKAGES)
  # Each package's copyright and changelog (compressed without a time stamp).
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    OUTPUT_FILE ${changelog} COMMAND_ERROR_IS_FATAL ANY)
  foreach(component Runtime Part Program Development)
    install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${changelog}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QOR_DEB_NAME_${component}}
      COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VENDOR "QOR")
set(CPACK_PACKAGE_CONTACT "QOR maintainers <maintainers@qor.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Part Program Development)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qor.invalid/")

foreach(component Runtime Part Program Development)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${QOR_DEB_NAME_${component}})
endforeach()

set(CPACK_COMPONENT_PART_DEPENDS Runtime)
set(CPACK_COMPONENT_PROGRAM_DEPENDS Runtime Part)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PART_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The host library's soname goes into a shlibs file, so packages built
# against it depend on libqorhost1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through a trigger when the package's libraries come or go.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/libqorhost1/triggers)
# The packages' own libraries, for dpkg-shlibdeps to find (the dependencies
# on them come from the components above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/lib ${PROJECT_BINARY_DIR}/lib/qor)

# Descriptions: a synopsis, then the extended description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "host platform library of the QOR options dialog
The host's component model, settings repository with an administrator
layer, dialog toolkit, resources and module loader, and its windowed front
end.")
set(CPACK_DEBIAN_PART_DESCRIPTION "Part settings page module for the QOR host
The module that adds the Part settings page to the host's options dialog,
with its texts and its settings schema.")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "options dialog of the QOR host for the Part settings
qor-options shows and changes the Part settings, from the command line or
in a window.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files of the QOR host library
Headers, the CMake package QORHost and qorhost.pc, for building settings
modules against the host library.")

include(CPack)
