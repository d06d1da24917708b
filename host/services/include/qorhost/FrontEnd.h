// SPDX-License-Identifier: Apache-2.0
// The front end: how the host shows things to the user that the dialog model
// does not hold itself (the warning panel, problems with resource files).
//
// The model knows nothing of drawing; a front end reads it. The host starts
// with the text front end (warnings and problems on standard error); a
// windowed front end replaces it with SetCurrent and gives it back with
// SetCurrent(nullptr).
//
// Ownership: SetCurrent does not take ownership; the caller keeps the front
// end alive until it has been replaced. Thread rule: Current and SetCurrent
// may be called from any thread; a front end's operations run on the thread
// that shows something (the user-interface thread).
#pragma once

#include "qorhost/ServicesExport.h"

#include <string>

namespace qorhost::frontend {

struct Warning {
  std::string file;  // the resource file asked for
  std::string key;   // the message's key
  std::string text;  // what to show: the message, or the key when not found
  bool found = false;
};

class QOR_HOST_SERVICES_API FrontEnd {
 public:
  virtual ~FrontEnd();
  // A warning panel. May return at once or once the user has closed it.
  virtual void ShowWarning(const Warning& warning) = 0;
  // A problem of the host the user should know of (one sentence).
  virtual void ShowProblem(const std::string& message) = 0;
};

// The front end in use (never null).
QOR_HOST_SERVICES_API FrontEnd& Current();
// Makes frontEnd current (null: the text front end on standard error) and
// returns the one it replaces (null when that was the default).
QOR_HOST_SERVICES_API FrontEnd* SetCurrent(FrontEnd* frontEnd);

}  // namespace qorhost::frontend
