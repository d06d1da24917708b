# SPDX-License-Identifier: Apache-2.0
# `ci-checks`: the cheap checks CI runs before it builds (format, static
# analysis of the sources changed since main), as a target of any configured
# tree, so the `ci` workflow preset can run them first. Not part of `all`.
add_custom_target(ci-checks
  COMMAND ${PROJECT_SOURCE_DIR}/.ci/checks ${PROJECT_BINARY_DIR}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL
  VERBATIM)
