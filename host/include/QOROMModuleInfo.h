// QOROMModuleInfo: what a module hands the component model when it is loaded:
// the addresses of its registration table's leading and trailing markers.
#pragma once

class QOROMModule;

// A registration entry: called by the component model, returns the address of
// the module declaration.
using QORRegistrationEntry = QOROMModule* (*)();

struct QOROMModuleInfo {
  const QORRegistrationEntry* m_pFirst;  // the leading marker (a null entry)
  const QORRegistrationEntry* m_pLast;   // the trailing marker (a null entry)
};
