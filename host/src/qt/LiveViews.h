// SPDX-License-Identifier: Apache-2.0
// The dialog views that exist, so that the windowed front end can bring
// every one up to date with its model before it opens a modal box.
//
// Thread rule: the QApplication's thread only.
#pragma once

#include <vector>

namespace qorhost::qt {

class DialogView;

// Every DialogView alive, in construction order.
std::vector<DialogView*>& LiveViews();

// Has every live view read its model again.
void RefreshLiveViews();

}  // namespace qorhost::qt
