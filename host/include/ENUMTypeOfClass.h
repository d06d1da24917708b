// SPDX-License-Identifier: Apache-2.0
/// @file
/// ENUMTypeOfClass: the kind of a class description, one byte wide.
///
/// Thread rule: constants only; any thread.
#pragma once

#include "QORHostExport.h"

/// The kind of a class description, one byte wide.
enum ENUMTypeOfClass : unsigned char {
  QORTypeOfClass_Unknown = 0,
  /// A component that extends no other component (extended class "QORNull").
  QORTypeOfClass_Implementation = 1,
  /// A data extension of other components (kept for completeness; unused here).
  QORTypeOfClass_DataExtension = 2,
  /// A component declared as an extension of other components: asking one of
  /// the extended components for an interface of the extension yields the
  /// extension's tie.
  QORTypeOfClass_CodeExtension = 3,
  /// An interface class.
  QORTypeOfClass_Interface = 4,
  /// The description of an interface tie.
  QORTypeOfClass_TIE = 6,
};

QOR_SIZE_GUARD(ENUMTypeOfClass, 1, "a class description keeps the kind in one byte");
