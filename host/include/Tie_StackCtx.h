// SPDX-License-Identifier: Apache-2.0
/// @file
/// Tie_StackCtx: the context of one call forwarded by a tie.
///
/// Thread rule: any thread; a context lives on one thread's stack.
#pragma once

#include "QORHostExport.h"
#include "QORTraceSwitch.h"

class QORBaseUnknown;

/// The context of one call forwarded by a tie, on the caller's stack. Run
/// chooses the object on which the call is made: the shared implementation of
/// an extension when there is one, else the tie's own. Neither construction,
/// Run nor destruction allocates. All three are inline: with the host's trace
/// off they make no call at all, so forwarding through a tie costs what the
/// forwarded call costs.
class QOR_HOST_API Tie_StackCtx {
 public:
  Tie_StackCtx() noexcept : m_pTarget(nullptr) {
    if (QORHostTraceActive.load(std::memory_order_relaxed)) TraceConstructed();
  }
  ~Tie_StackCtx() {
    if (QORHostTraceActive.load(std::memory_order_relaxed)) TraceDestroyed();
  }
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;

  /// The object the call is made on: shared when not null, else
  /// implementation. No reference is added: the object is the tie's (or the
  /// extension's shared one), valid while the tie lives.
  QORBaseUnknown* Run(QORBaseUnknown* shared, QORBaseUnknown* implementation) {
    if (QORHostTraceActive.load(std::memory_order_relaxed)) TraceRun(shared, implementation);
    m_pTarget = shared != nullptr ? shared : implementation;
    return m_pTarget;
  }

 private:
  /// The trace entries, out of line and only while the trace is on.
  static void TraceConstructed() noexcept;
  static void TraceDestroyed() noexcept;
  static void TraceRun(QORBaseUnknown* shared, QORBaseUnknown* implementation) noexcept;

  QORBaseUnknown* m_pTarget;
};
