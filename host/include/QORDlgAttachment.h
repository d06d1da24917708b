// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgAttachment: how a widget is attached to a grid track of its frame.
///
/// Thread rule: constants only; any thread.
#pragma once

/// How a widget is attached to a grid track of its frame.
///
/// A frame lays its children on a grid. Vertical attachments name columns
/// (vertical grid lines), horizontal attachments name rows. Kinds are bits:
///   - 1: the widget's leading edge (left, top) is at that track;
///   - 4: its trailing edge (right, bottom) is at that track, and it
///     stretches to it;
///   - 5: both: the widget fills exactly that track.
///
/// A widget with only a leading edge takes its natural size; with only a
/// trailing edge it stands at that track and stretches.
enum QORDlgAttachment : int {
  QORDlgNoAttach = 0,
  QORDlgTopOrLeft = 1,
  QORDlgOffset = 2,
  QORDlgRightOrBottom = 4,
  QORDlgTopOrLeftAndRightOrBottom = 5,
};
