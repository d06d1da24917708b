# The SDK test, run by CTest as `cmake -P`: installs the product into a
# temporary prefix, builds examples/sketch-settings out of the tree against
# that prefix alone (find_package(QORHost)), installs the example into the
# same prefix, then has qor-module-check load it by name with the installed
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
foreach(file include/qor/QORDialog.h lib/cmake/QORHost/QORHostConfig.cmake
             lib/cmake/QORHost/QORHostConfigVersion.cmake lib/pkgconfig/qorhost.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the SDK lacks ${file}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/qor/qorhost)
  message(FATAL_ERROR "the host's services were installed with the public headers")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/sketch-settings -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build)
if(NOT EXISTS ${prefix}/lib/qor/modules/libQORSketchSettings.so)
  message(FATAL_ERROR "the example was not installed into the host's plug-in folder")
endif()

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
