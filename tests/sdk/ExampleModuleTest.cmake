# SPDX-License-Identifier: Apache-2.0
# The SDK test, run by CTest as `cmake -P`: installs the product into a
# temporary prefix, builds examples/sketch-settings out of the tree against
# that prefix alone (find_package(QORHost)), installs the example with no
# prefix given (it lands in that SDK's host folders), then has qor-module-check load it by name with the installed
# host library, build its page and save a value in a temporary store.
#
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, CHECK_PROGRAM, GENERATOR,
# CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${code}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The public headers alone: none of the host's services is installed.
foreach(file include/qor/QORDialog.h include/qor/qorhost/Version.h
             lib/cmake/QORHost/QORHostConfig.cmake
             lib/cmake/QORHost/QORHostConfigVersion.cmake lib/pkgconfig/qorhost.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the SDK lacks ${file}")
  endif()
endforeach()
file(GLOB services RELATIVE ${prefix}/include/qor/qorhost ${prefix}/include/qor/qorhost/*)
if(NOT services STREQUAL "Version.h")
  message(FATAL_ERROR "the host's services were installed with the public headers: ${services}")
endif()

# One version everywhere: the header's, the CMake package's, pkg-config's,
# and the library's file name and soname (its major version).
file(STRINGS ${prefix}/include/qor/qorhost/Version.h header_version
  REGEX "^#define QORHOST_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" header_version "${header_version}")
if(NOT header_version MATCHES "^([0-9]+)\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "qorhost/Version.h gives no version: '${header_version}'")
endif()
set(major ${CMAKE_MATCH_1})
set(PACKAGE_FIND_VERSION ${header_version})
include(${prefix}/lib/cmake/QORHost/QORHostConfigVersion.cmake)
if(NOT PACKAGE_VERSION STREQUAL header_version OR NOT PACKAGE_VERSION_EXACT)
  message(FATAL_ERROR "the CMake package is ${PACKAGE_VERSION}, the header ${header_version}")
endif()
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
  PKG_CONFIG_LIBDIR=/nonexistent pkg-config)
run(${pkg_config} --modversion qorhost)
string(STRIP "${run_output}" pkg_version)
if(NOT pkg_version STREQUAL header_version)
  message(FATAL_ERROR "qorhost.pc is ${pkg_version}, the header ${header_version}")
endif()
# Plain paths: the prefix as installed, with no ".." in them.
cmake_path(SET plain_prefix NORMALIZE "${prefix}")
foreach(query "--cflags;-I${plain_prefix}/include/qor" "--libs;-L${plain_prefix}/lib -lQORHost"
              "--variable=moduledir;${plain_prefix}/lib/qor/modules"
              "--variable=resourcedir;${plain_prefix}/share/qor/resources")
  list(GET query 0 option)
  list(GET query 1 expected)
  run(${pkg_config} ${option} qorhost)
  string(STRIP "${run_output}" said)
  if(NOT said STREQUAL expected)
    message(FATAL_ERROR "pkg-config ${option} says '${said}', not '${expected}'")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/lib/libQORHost.so.${major} OR
   NOT EXISTS ${prefix}/lib/libQORHost.so.${header_version})
  message(FATAL_ERROR "no libQORHost.so.${major} (soname) and .so.${header_version} installed")
endif()
run(objdump -p ${prefix}/lib/libQORHost.so.${header_version})
if(NOT run_output MATCHES "SONAME +libQORHost\\.so\\.${major}\n")
  message(FATAL_ERROR "the host library's soname is not libQORHost.so.${major}:\n${run_output}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/sketch-settings -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build)
foreach(file lib/qor/modules/libQORSketchSettings.so share/qor/resources/QORSketchSettingsFrame.qres)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the example did not install ${file} into the host's folders")
  endif()
endforeach()

# The installed host library (LD_LIBRARY_PATH wins over the checker's
# RUNPATH) finds the module and its texts by itself: no module or resource
# path is set.
run(${CMAKE_COMMAND} -E env --unset=QOR_MODULE_PATH --unset=QOR_RESOURCE_PATH
  --unset=QOR_ADMIN_SETTINGS --unset=QOR_ADMIN_MODE
  LD_LIBRARY_PATH=${prefix}/lib QOR_USER_SETTINGS=${WORK_DIR}/settings.sqlite
  ${CHECK_PROGRAM} QORSketchSettings QORSketchSettingsEditor SketchSettingsframe
  SketchSettingsframe/SnapFrame/SnapToGrid Sketch SKT_Settings_Snap)
message(STATUS "${run_output}")
foreach(expected
    "module ${prefix}/lib/qor/modules/libQORSketchSettings.so"
    "text Snap new points to the grid"
    "stored SKT_Settings_Snap=1")
  string(FIND "${run_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${expected}' in:\n${run_output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
