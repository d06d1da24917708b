// SPDX-License-Identifier: Apache-2.0
// The class descriptions of the module's classes: what their objects answer
// to GetMetaObject, IsA and IsAKindOf, and what the registration and the ties
// hand the component model. Each is created on first use, once per process,
// under the component model's guard, and then read without it; the component
// model owns them and they live until the process ends. Any thread may ask.
//
// Each accessor is inline so that, once the description exists, every use
// (the exported MetaObject of a tie class, GetMetaObject, IsA and IsAKindOf)
// costs one acquire load and a test where it is made; only the first use
// calls out to create the description.
//
// What each description is made of, and the slots below, are the
// registration's (registration/QORPrtClassDescriptionSlots.cpp), which knows
// every class; the page and the editor only ask for them here.
#pragma once

#include <atomic>

class QORMetaClass;

namespace qorprt {

namespace detail {

// One slot per description: null when the library is loaded, written once,
// with release ordering, under the guard, and never cleared.
struct DescriptionSlot {
  std::atomic<QORMetaClass*> meta{nullptr};
  QORMetaClass* (*create)();
};

extern DescriptionSlot g_editorMeta;
extern DescriptionSlot g_factoryMeta;
extern DescriptionSlot g_pageMeta;
extern DescriptionSlot g_editorTieMeta;
extern DescriptionSlot g_factoryTieMeta;

// Takes the guard and creates the slot's description unless another use did
// meanwhile; an exception leaves the slot empty for the next use to retry.
QORMetaClass* CreateInSlot(DescriptionSlot& slot);

inline QORMetaClass* Described(DescriptionSlot& slot) {
  if (QORMetaClass* meta = slot.meta.load(std::memory_order_acquire); meta != nullptr) [[likely]] {
    return meta;
  }
  return CreateInSlot(slot);
}

}  // namespace detail

// "QORPrtPropertyEditor", kind 1
inline QORMetaClass* EditorMetaObject() { return detail::Described(detail::g_editorMeta); }
// "QORPrtPropertyEditorFactory", kind 3
inline QORMetaClass* FactoryMetaObject() { return detail::Described(detail::g_factoryMeta); }
// "QORPrtPropertyFrame", kind 1
inline QORMetaClass* PageMetaObject() { return detail::Described(detail::g_pageMeta); }
// the QORIUserSettings tie, kind 6
inline QORMetaClass* EditorTieMetaObject() { return detail::Described(detail::g_editorTieMeta); }
// the QORIPrtPropertyEditorFactory tie, kind 6
inline QORMetaClass* FactoryTieMetaObject() { return detail::Described(detail::g_factoryTieMeta); }

}  // namespace qorprt
