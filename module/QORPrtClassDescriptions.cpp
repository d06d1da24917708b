// SPDX-License-Identifier: Apache-2.0
#include "QORPrtClassDescriptions.h"

#include "vek_internal.h"

namespace qorprt::detail {

// The guard is re-entrant: a tie's creation obtains its component's
// description through its own slot while it holds the guard. Out of line
// and cold, so that the accessors' fast path saves no register for it.
[[gnu::cold]] QORMetaClass* CreateInSlot(DescriptionSlot& slot) {
  const vek::internal::om_guard guard;
  QORMetaClass* meta = slot.meta.load(std::memory_order_acquire);
  if (meta == nullptr) {
    meta = slot.create();
    if (meta != nullptr) slot.meta.store(meta, std::memory_order_release);
  }
  return meta;
}

}  // namespace qorprt::detail
