// SPDX-License-Identifier: Apache-2.0
/// @file
/// ModeReadWrite: how an editor shows properties.
///
/// Thread rule: constants only; any thread.
#pragma once

/// How an editor shows properties.
enum ModeReadWrite : int {
  ReadOnly = 0,  ///< shown, not changed
  ReadWrite = 1  ///< shown and changed
};
