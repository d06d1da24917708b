# SPDX-License-Identifier: Apache-2.0
# The SDK a module is built against, installed with the Development
# component: the public headers under include/qor, the CMake package QORHost
# (QOR::Host, its version file, the module-building functions) and
# qorhost.pc. The host's services (services/include) are not part of it.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor COMPONENT Development
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/qorhost/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor/qorhost COMPONENT Development)

set(QORHOST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QORHost)
set(QORHOST_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qor)
set(QORHOST_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/${QORHOST_MODULE_SUBDIR})
set(QORHOST_INSTALL_RESOURCEDIR ${CMAKE_INSTALL_DATADIR}/qor/resources)
install(EXPORT QORHostTargets NAMESPACE QOR:: FILE QORHostTargets.cmake
  DESTINATION ${QORHOST_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QORHostConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfig.cmake
  INSTALL_DESTINATION ${QORHOST_INSTALL_CMAKEDIR}
  PATH_VARS QORHOST_INSTALL_INCLUDEDIR QORHOST_INSTALL_MODULEDIR QORHOST_INSTALL_RESOURCEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QORHostConfigVersion.cmake
  VERSION ${QORHOST_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QORHostModule.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QORHostRegistration.ld
  DESTINATION ${QORHOST_INSTALL_CMAKEDIR} COMPONENT Development)

# qorhost.pc names the prefix it is installed under (`--prefix`, else
# CMAKE_INSTALL_PREFIX), decided when it is installed, so pkg-config prints
# plain paths. A tree moved elsewhere is read with `pkg-config
# --define-prefix`, which takes the prefix from where the file lies.
set(QORHOST_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QORHOST_PC_PREFIX "@QORHOST_PC_PREFIX@")  # filled in when installed
configure_file(${PROJECT_SOURCE_DIR}/cmake/qorhost.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qorhost.pc.in
  @ONLY)
install(CODE "set(qorhost_pc \"${CMAKE_CURRENT_BINARY_DIR}/qorhost.pc\")" COMPONENT Development)
install(CODE [[
  cmake_path(SET QORHOST_PC_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
  if(QORHOST_PC_PREFIX MATCHES "./$")
    string(REGEX REPLACE "/$" "" QORHOST_PC_PREFIX "${QORHOST_PC_PREFIX}")
  endif()
  configure_file("${qorhost_pc}.in" "${qorhost_pc}" @ONLY)
]] COMPONENT Development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qorhost.pc
  DESTINATION ${QORHOST_PC_DIR} COMPONENT Development)
