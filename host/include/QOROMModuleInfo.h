// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOROMModuleInfo: a module's registration table, as the module declares it.
///
/// Thread rule: made while the module loads, under the loader's lock; then any thread.
#pragma once

class QOROMModule;

/// A registration entry: called by the component model, returns the address of
/// the module declaration (a static object of the module; nobody frees it).
using QORRegistrationEntry = QOROMModule* (*)();

/// What a module hands the component model when it is loaded: the addresses of
/// its registration table's leading and trailing markers.
struct QOROMModuleInfo {
  const QORRegistrationEntry* m_pFirst;  ///< the leading marker (a null entry)
  const QORRegistrationEntry* m_pLast;   ///< the trailing marker (a null entry)
};
