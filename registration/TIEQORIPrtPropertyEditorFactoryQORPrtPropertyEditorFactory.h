// SPDX-License-Identifier: Apache-2.0
// TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory: the
// QORIPrtPropertyEditorFactory tie of the Part settings editor factory.
//
// The factory extends the host's editor managers, so the tie is usually made
// for a manager: each call then goes to the one factory object that the tie
// support shares among such ties (made on first use through
// QORPrtPropertyEditorFactory::Create and kept until the host shuts down).
// Tie_StackCtx, on the stack for the length of one call, chooses the target.
// Identity, reference counting and destruction are the tie support's; the tie
// only reads the two fields it sets up. Storage: 32 bytes from
// QORBaseUnknown::operator new. Thread rule: no locks; the shared slot is
// written by the tie support only.
#pragma once

#include "IUnknown.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORPrtExport.h"

class QORMetaClass;

// Creates the tie of implementation (a factory, or a component the factory
// extends) holding one reference, or null when storage is refused.
extern "C" QORPRT_API IUnknown* CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(
    QORBaseUnknown* implementation, QORBaseUnknown* other);

class TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory
    : public QORIPrtPropertyEditorFactory {
 public:
  ~TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory() override;

  long QueryInterface(const GUID& iid, void** out) override;
  using QORBaseUnknown::QueryInterface;
  unsigned long AddRef() override;
  // Destroys the tie when the tie support says its count reached 0; returns
  // the count either way.
  unsigned long Release() override;

  QORMetaClass* GetMetaObject() const override;

  // Exactly what the target factory answers.
  bool HandlesEditor(const QORUnicodeString& name) override;
  QORBaseUnknown* CreateEditor(const QORUnicodeString& name) override;

  // The tie class's description, created on first use.
  QORPRT_API static QORMetaClass* MetaObject();

  // The object the tie was made for, and the factory shared among ties of
  // the managers (null until the first such tie), for diagnostics and tests.
  QORBaseUnknown* GetImplementation() const noexcept { return m_pImplementation; }
  static QORBaseUnknown* GetSharedImplementation() noexcept { return s_pSharedImplementation; }

 private:
  // Steps of the creation after the interface base: reads the component's
  // description and has the tie support set the tie up.
  TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(QORBaseUnknown* implementation,
                                                             QORBaseUnknown* other);
  // Filled by the tie support through the reference handed to Tie_Construct.
  static QORBaseUnknown* s_pSharedImplementation;

  // Set up and kept by the tie support (Tie_Construct); never written here.
  QORBaseUnknown* m_pImplementation;
  int m_cRef;

  // Only the creation function makes ties: a tie deletes itself, so it must
  // live in storage from QORBaseUnknown::operator new.
  friend IUnknown* ::CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(
      QORBaseUnknown*, QORBaseUnknown*);
  friend struct FactoryTieLayout;
};
