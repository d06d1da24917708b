// SPDX-License-Identifier: Apache-2.0
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"

#include "QORHostExport.h"
#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORTieSupport.h"
#include "Tie_StackCtx.h"

#include <cstddef>

// The tie support reaches the two fields by their fixed offsets.
struct FactoryTieLayout {
  using Tie = TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory;
  QOR_SIZE_GUARD(Tie, 32, "a tie is allocated with this size");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Tie, m_pImplementation) == QORTieImplementationOffset);
  static_assert(offsetof(Tie, m_cRef) == QORTieCountOffset);
#pragma GCC diagnostic pop
};

namespace {

using Tie = TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory;

// Every call into the tie support but Tie_Construct passes the kind of the
// tie's own description, read when the call is made.
ENUMTypeOfClass TieKind() { return Tie::MetaObject()->GetTypeOfClass(); }

}  // namespace

QORBaseUnknown* Tie::s_pSharedImplementation = nullptr;

extern "C" IUnknown* CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(
    QORBaseUnknown* implementation, QORBaseUnknown* other) {
  // Null storage: nothing is constructed and no description is created. If
  // the constructor throws, the storage goes back through operator delete.
  Tie* tie = new Tie(implementation, other);
  // A tie made for a component the factory extends calls the factory that
  // the tie support shares. When that factory could not be made (its
  // storage was refused), the tie would call a manager as if it were a
  // factory: there is no tie then, as when the tie's own storage is refused.
  if (tie != nullptr && Tie::s_pSharedImplementation == nullptr &&
      dynamic_cast<QORPrtPropertyEditorFactory*>(implementation) == nullptr) {
    tie->Release();
    return nullptr;
  }
  return tie;
}

// The interface base is constructed and the tie's operations are installed
// before the body runs, so an exception here destroys the interface base
// and returns the storage without Tie_Destruct: the tie was never set up.
Tie::TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(QORBaseUnknown* implementation,
                                                                QORBaseUnknown* other) {
  const QORMetaClass* component = qorprt::FactoryMetaObject();
  const ENUMTypeOfClass componentKind = component->GetTypeOfClass();
  const GUID& componentId = component->GetIdentifier();
  const QORMetaClass* tieMeta = MetaObject();
  Tie_Construct(*this, tieMeta, implementation, componentId, componentKind, s_pSharedImplementation,
                &QORPrtPropertyEditorFactory::Create, other);
}

Tie::~TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory() {
  Tie_Destruct(*this, TieKind());
}

QORMetaClass* Tie::MetaObject() { return qorprt::FactoryTieMetaObject(); }

QORMetaClass* Tie::GetMetaObject() const { return MetaObject(); }

long Tie::QueryInterface(const GUID& iid, void** out) {
  return Tie_Query(*this, MetaObject(), 1, iid, out);
}

unsigned long Tie::AddRef() { return Tie_AddRef(m_pImplementation, TieKind(), &m_cRef); }

unsigned long Tie::Release() {
  int destroy = 0;
  const unsigned long count = Tie_Release(&destroy, *this, TieKind());
  if (destroy != 0) delete this;
  return count;
}

// The context lives on the stack for the one call and is destroyed on every
// way out, exceptions included.
bool Tie::HandlesEditor(const QORUnicodeString& name) {
  Tie_StackCtx context;
  QORBaseUnknown* target = context.Run(s_pSharedImplementation, m_pImplementation);
  return static_cast<QORPrtPropertyEditorFactory*>(target)->HandlesEditor(name);
}

QORBaseUnknown* Tie::CreateEditor(const QORUnicodeString& name) {
  Tie_StackCtx context;
  QORBaseUnknown* target = context.Run(s_pSharedImplementation, m_pImplementation);
  return static_cast<QORPrtPropertyEditorFactory*>(target)->CreateEditor(name);
}
