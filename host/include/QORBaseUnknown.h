// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORBaseUnknown: the root class of every component, widget and tie.
///
/// Thread rule: counting, QueryInterface, class questions: any thread; the rest as the class says.
#pragma once

#include "GUID.h"
#include "IUnknown.h"
#include "QORHostExport.h"

#include <atomic>
#include <cstddef>

class QORMetaClass;

/// The root class of every component, widget and tie.
///
/// Reference counting starts at 1: the creation reference belongs to whoever
/// made the object. Release() to 0 deletes the object through its virtual
/// destructor and the class's operator delete.
///
/// Allocation goes through the static operator new, which never throws and
/// yields null when storage is refused (the host's fault injection can refuse
/// it on purpose); a new-expression then skips the constructor and evaluates to
/// null. Every caller must test the result.
///
/// The sixteen virtual operations below are in the order the component model
/// fixes; derived classes' tables start with them.
class QOR_HOST_API QORBaseUnknown : public IUnknown {
 public:
  /// An object with a reference count of 1, the creation reference.
  QORBaseUnknown() noexcept;
  QORBaseUnknown(const QORBaseUnknown&) = delete;
  QORBaseUnknown& operator=(const QORBaseUnknown&) = delete;

  /// @name 1-3. Identity by identifier and reference counting
  ///@{

  /// QueryInterface answers the object itself for IID_IUnknown, for its own
  /// class or a base, else a tie made from the interface dictionary; the
  /// answer holds a reference for the caller, who releases it.
  long QueryInterface(const GUID& iid, void** out) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  ///@}

  /// @name 4-7. Automation
  ///@{

  /// The host's objects have no type information: GetTypeInfoCount answers
  /// 0 and the other three "not implemented" (a negative result), with any
  /// pointer they fill set to null.
  virtual long GetTypeInfoCount(unsigned int* count);
  virtual long GetTypeInfo(unsigned int index, unsigned long locale, void** info);
  virtual long GetIDsOfNames(const GUID& iid, char** names, unsigned int count,
                             unsigned long locale, long* ids);
  virtual long Invoke(long member, const GUID& iid, unsigned long locale, unsigned short flags,
                      void* params, void* result, void* exception, unsigned int* argError);
  ///@}

  /// 8. Identity by interface or class name. Returns the object itself (with a
  /// new reference) when its class or a base is named name, else a new tie
  /// from the interface dictionary (looking through the class, its bases and
  /// the extension classes declared on them), else null. The caller owns
  /// the reference of the answer and releases it.
  virtual QORBaseUnknown* QueryInterface(const char* name) const;
  /// 9. Destroys the object; called by Release() when the count reaches 0.
  virtual ~QORBaseUnknown();

  /// @name 10-12. Class description and its questions
  ///@{

  /// GetMetaObject answers the class's description, owned by the component
  /// model and valid until the process ends (null only for a class that has
  /// none). IsA answers the class name, owned by the description (the same
  /// lifetime); IsAKindOf is non-zero when the class or one of its bases is
  /// named name. QORBaseUnknown's IsA and IsAKindOf answer from
  /// GetMetaObject(), so a class that overrides only GetMetaObject answers by
  /// its own description.
  virtual QORMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* name) const;
  ///@}

  /// @name 13-16. Implementation, nullity, equality and state
  ///@{

  /// GetImpl answers the object that implements this one: the object itself
  /// (no reference added; it lives as long as this object). IsNull answers
  /// 0; IsEqual is non-zero when other is this very object;
  /// ChangeComponentState accepts every state and answers 0.
  virtual QORBaseUnknown* GetImpl(int level = 0);
  virtual int IsNull() const;
  virtual int IsEqual(const QORBaseUnknown* other) const;
  virtual long ChangeComponentState(int state, const QORBaseUnknown* caller = nullptr,
                                    int flags = 0);
  ///@}

  /// The description of QORBaseUnknown itself (kind 1, no base), owned by the
  /// component model and valid until the process ends.
  static QORMetaClass* MetaObject();

  /// @name Storage
  ///@{

  /// Storage for every component model object. operator new never throws and
  /// yields null when refused; the storage belongs to the object made in it
  /// and goes with it. operator delete takes what operator new gave, or null.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* storage) noexcept;
  ///@}

  /// Current reference count (for the host's diagnostics and tests).
  int GetRefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> m_refCount;
};

QOR_SIZE_GUARD(QORBaseUnknown, 16, "the component model fixes the root's size");
