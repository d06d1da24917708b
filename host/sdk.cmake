# The SDK a module is built against, installed with the Development
# component: the public headers under include/qor, the CMake package QORHost
# (QOR::Host, its version file, the module-building functions) and
# qorhost.pc. The host's services (services/include) are not part of it.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor COMPONENT Development
  FILES_MATCHING PATTERN "*.h")

set(QORHOST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QORHost)
set(QORHOST_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qor)
set(QORHOST_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/qor/modules)
install(EXPORT QORHostTargets NAMESPACE QOR:: FILE QORHostTargets.cmake
  DESTINATION ${QORHOST_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QORHostConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfig.cmake
  INSTALL_DESTINATION ${QORHOST_INSTALL_CMAKEDIR}
  PATH_VARS QORHOST_INSTALL_INCLUDEDIR QORHOST_INSTALL_MODULEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QORHostConfigVersion.cmake
  VERSION ${QORHOST_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QORHostConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QORHostModule.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QORHostRegistration.ld
  DESTINATION ${QORHOST_INSTALL_CMAKEDIR} COMPONENT Development)

# qorhost.pc names its prefix relative to its own folder, so an installed
# tree can be moved.
set(QORHOST_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QORHOST_PC_UP /${QORHOST_PC_DIR} /)
string(REGEX REPLACE "/$" "" QORHOST_PC_UP "${QORHOST_PC_UP}")
set(QORHOST_PC_PREFIX "\${pcfiledir}/${QORHOST_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qorhost.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qorhost.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qorhost.pc
  DESTINATION ${QORHOST_PC_DIR} COMPONENT Development)
