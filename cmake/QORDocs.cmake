# SPDX-License-Identifier: Apache-2.0
# `docs`: the SDK's API documentation, rendered by Doxygen from the public
# headers (host/include) and docs/api.md into <build>/docs/html. Not part of
# `all` and never committed. Every public declaration must be documented: an
# undocumented one, or a broken documentation command, fails the target.
#
# With QOR_API_DOCS on (as for packages) the documentation is built with
# `all` and installed with the SDK (component Documentation, in
# share/doc/qorhost/html).
option(QOR_API_DOCS "Build the API documentation with all and install it" OFF)
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  if(QOR_API_DOCS)
    message(FATAL_ERROR "QOR_API_DOCS is on, but Doxygen was not found")
  endif()
  message(STATUS "Doxygen not found: the docs target is left out")
  return()
endif()

set(DOXYGEN_PROJECT_NAME "QOR host SDK")
set(DOXYGEN_PROJECT_NUMBER ${QORHOST_VERSION})
set(DOXYGEN_PROJECT_BRIEF "Building settings modules for the QOR host")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/api.md)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/host/include ${PROJECT_BINARY_DIR}/host/include
  ${PROJECT_SOURCE_DIR}/docs)
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/host/include
  ${PROJECT_BINARY_DIR}/host/include)
set(DOXYGEN_FILE_PATTERNS *.h)
set(DOXYGEN_RECURSIVE NO)
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_DISTRIBUTE_GROUP_DOC YES)
set(DOXYGEN_INHERIT_DOCS YES)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_EXTRACT_STATIC YES)
set(DOXYGEN_SORT_MEMBER_DOCS NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
# The export macros carry no meaning for a reader; the size guards are
# compile-time checks, not declarations.
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
set(DOXYGEN_PREDEFINED "QOR_HOST_API=" "QOR_SIZE_GUARD(type,bytes,why)=")
# The host's own side of some classes is declared in the host's private
# namespaces; it is not part of the SDK.
set(DOXYGEN_EXCLUDE_SYMBOLS "qorhost" "qorhost::*")
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_GENERATE_TREEVIEW YES)
set(DOXYGEN_HTML_TIMESTAMP NO)

set(qor_docs_all)
if(QOR_API_DOCS)
  set(qor_docs_all ALL)
  install(DIRECTORY ${DOXYGEN_OUTPUT_DIRECTORY}/html/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qorhost/html COMPONENT Documentation)
endif()
doxygen_add_docs(docs ${qor_docs_all}
  ${PROJECT_SOURCE_DIR}/host/include ${PROJECT_BINARY_DIR}/host/include/qorhost/Version.h
  ${PROJECT_SOURCE_DIR}/docs/api.md
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API documentation of the public headers (docs/html)")
