// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORTie: an interface tie made from a component class and its interface.
///
/// A module's component is reached through ties: small objects, one per
/// interface and component class, that forward each operation of the
/// interface to the component and leave identity, reference counting and
/// their own destruction to the tie support (QORTieSupport.h). QORTie writes
/// such a tie for a module: the host's layout (the interface base, the
/// implementation pointer, the 32-bit count: 32 bytes), the tie support's
/// calls in the order the host expects, and the forwarding, for each of the
/// two interfaces of the options-page protocol:
///
/// - `QORTie<QORIUserSettings, Editor>` calls the editor's operation of the
///   same name on the tie's implementation;
/// - `QORTie<QORIPrtPropertyEditorFactory, Factory>` calls the factory the
///   tie support chose (Tie_StackCtx), the one it shares among the ties made
///   for the editor managers the factory extends.
///
/// What the component class provides:
///
/// - `static QORMetaClass* MetaObject()`, its own description (created on
///   first use, as every class description is);
/// - `GetMetaObject() const`, `IsA() const` and `IsAKindOf(const char*) const`
///   answering from that description. A factory finds the editor it makes
///   by asking it (QueryInterface) whether it is a kind of the editor's
///   name, and the host reaches the editor through its description's
///   entries in the interface dictionary: a class that leaves one of the
///   three to the host's
///   QORBaseUnknown, QOREditor or QOREditorFactory answers as that class,
///   so its page could never be shown. Such a class does not compile here.
///   (Whether MetaObject itself is the class's own cannot be told at
///   compile time: a static function inherited from the base has the same
///   type.)
/// - for the factory, `virtual bool HandlesEditor(const QORUnicodeString&)`
///   and `virtual QORBaseUnknown* CreateEditor(const QORUnicodeString&)`;
/// - `static QORBaseUnknown* Create()` when the class extends another
///   component (kind QORTypeOfClass_CodeExtension): it makes the one object
///   the tie support shares (null when no storage is left). Without it the
///   class shares nothing.
///
/// A tie's creation function, the one the interface dictionary is given,
/// is QORTie::Create; QOR_TIE_CREATION_FUNCTION (QORModuleTable.h) exports it
/// under the host's conventional name `CreateTIE<interface><component>`, and
/// QOR_MODULE_TIE registers it:
///
///     QOR_TIE_CREATION_FUNCTION(QORIUserSettings, QORSketchSettingsEditor)
///     QOR_MODULE(QORSketchSettings,
///                QOR_MODULE_TIE(QORIUserSettings, QORSketchSettingsEditor))
///
/// The tie's own description is named "TIE" + interface + component, as the
/// host names every tie.
///
/// Thread rule: the calls of one tie come from one thread at a time; a tie
/// takes no lock of its own (the descriptions are made under the component
/// model's guard).
#pragma once

#include "ENUMTypeOfClass.h"
#include "IUnknown.h"
#include "QORBaseUnknown.h"
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORTieSupport.h"
#include "Tie_StackCtx.h"
#include "vek_internal.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

class QOREditorPage;
class QORSettingRepository;
class QORUnicodeString;

/// The parts every tie shares: layout, identity, counting, destruction and
/// the descriptions. Derived (the QORTie specialisation) adds the
/// forwarding; Interface is the interface class, Implementation the
/// component class.
template <class Derived, class Interface, class Implementation>
class QORTieBase : public Interface {
 public:
  QORTieBase(const QORTieBase&) = delete;
  QORTieBase& operator=(const QORTieBase&) = delete;

  /// The tie support's Tie_Destruct, then the interface base.
  ~QORTieBase() override { Tie_Destruct(*this, Kind()); }

  /// What Tie_Query answers for iid.
  long QueryInterface(const GUID& iid, void** out) override {
    return Tie_Query(*this, MetaObject(), 1, iid, out);
  }
  using QORBaseUnknown::QueryInterface;
  /// What Tie_AddRef answers.
  unsigned long AddRef() override { return Tie_AddRef(m_pImplementation, Kind(), &m_cRef); }
  /// Destroys the tie when the tie support says its count reached 0;
  /// returns the count either way.
  unsigned long Release() override {
    int destroy = 0;
    const unsigned long count = Tie_Release(&destroy, *this, Kind());
    if (destroy != 0) delete this;
    return count;
  }
  /// The tie's description, as MetaObject().
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }

  /// The tie's description ("TIE" + interface + component, of kind
  /// QORTypeOfClass_TIE), created on first use under the component model's
  /// guard and read without it once made; owned by the component model.
  static QORMetaClass* MetaObject() {
    QORMetaClass* meta = s_pMeta.load(std::memory_order_acquire);
    return meta != nullptr ? meta : MakeMetaObject();
  }

  /// The creation function for the interface dictionary: a new tie of
  /// implementation holding one reference, or null when storage is refused.
  /// A tie made for a component the class extends calls the object the tie
  /// support shares; when that object could not be made there is no tie
  /// either, since it would call the extended component as if it were the
  /// class.
  static IUnknown* Create(QORBaseUnknown* implementation, QORBaseUnknown* other) {
    Derived* tie = new Derived(implementation, other);
    if (tie != nullptr && s_pSharedImplementation == nullptr &&
        dynamic_cast<Implementation*>(implementation) == nullptr) {
      tie->Release();
      return nullptr;
    }
    return tie;
  }

  /// The object the tie was made for.
  QORBaseUnknown* GetImplementation() const noexcept { return m_pImplementation; }
  /// The object shared among the ties made for the components the class
  /// extends (null until the first such tie); the tie support owns it.
  static QORBaseUnknown* GetSharedImplementation() noexcept { return s_pSharedImplementation; }

 protected:
  /// Reads the component's description and has the tie support set the tie
  /// up. An exception before Tie_Construct returns destroys the interface
  /// base and returns the storage, without Tie_Destruct.
  QORTieBase(QORBaseUnknown* implementation, QORBaseUnknown* other) {
    static_assert(sizeof(Derived) == 32, "a tie is allocated with 32 bytes");
    static_assert(std::is_base_of_v<QORBaseUnknown, Implementation>,
                  "a tie's component is a QORBaseUnknown");
    static_assert(!IsHostClass<DeclaringClass<decltype(&Implementation::GetMetaObject)>>,
                  "a tie's component declares GetMetaObject() const, answering its own "
                  "description (the host's base class answers with its own)");
    static_assert(!IsHostClass<DeclaringClass<decltype(&Implementation::IsA)>>,
                  "a tie's component declares IsA() const, answering from its own description "
                  "(the host's base class answers with its own name)");
    static_assert(!IsHostClass<DeclaringClass<decltype(&Implementation::IsAKindOf)>>,
                  "a tie's component declares IsAKindOf(const char*) const, answering from its "
                  "own description (the host's base class knows nothing of the component)");
    const QORMetaClass* component = Implementation::MetaObject();
    const ENUMTypeOfClass componentKind = component->GetTypeOfClass();
    const GUID& componentId = component->GetIdentifier();
    const QORMetaClass* tieMeta = MetaObject();
    Tie_Construct(*this, tieMeta, implementation, componentId, componentKind,
                  s_pSharedImplementation, &CreateShared, other);
  }

  /// The implementation as the component class (the tie support set it up).
  Implementation* Target() const noexcept {
    return static_cast<Implementation*>(m_pImplementation);
  }
  /// The object a call goes to when the tie support may share one: what
  /// context.Run chooses.
  Implementation* Target(Tie_StackCtx& context) const {
    return static_cast<Implementation*>(context.Run(s_pSharedImplementation, m_pImplementation));
  }

 private:
  // The class that declares a member function, from a pointer to it: for a
  // member inherited unchanged, the base that declares it.
  template <class MemberPointer>
  struct Declaring;
  template <class R, class C, class... A>
  struct Declaring<R (C::*)(A...) const> {
    using type = C;
  };
  template <class R, class C, class... A>
  struct Declaring<R (C::*)(A...) const noexcept> {
    using type = C;
  };
  template <class MemberPointer>
  using DeclaringClass = typename Declaring<MemberPointer>::type;
  // The host's classes a component derives from, which answer for
  // themselves.
  template <class C>
  static constexpr bool IsHostClass =
      std::is_same_v<C, QORBaseUnknown> || std::is_same_v<C, QOREditor> ||
      std::is_same_v<C, QOREditorFactory>;

  template <class C, class = void>
  struct HasCreate : std::false_type {};
  template <class C>
  struct HasCreate<C, std::void_t<decltype(C::Create())>> : std::true_type {};

  /// Handed to the tie support with the shared slot: the class's Create, or
  /// nothing to share.
  static QORBaseUnknown* CreateShared() {
    if constexpr (HasCreate<Implementation>::value) {
      return Implementation::Create();
    } else {
      return nullptr;
    }
  }

  static ENUMTypeOfClass Kind() { return MetaObject()->GetTypeOfClass(); }

  static QORMetaClass* MakeMetaObject() {
    const vek::internal::om_guard guard;
    QORMetaClass* meta = s_pMeta.load(std::memory_order_acquire);
    if (meta == nullptr) {
      QORMetaClass* component = Implementation::MetaObject();
      QORMetaClass* interfaceMeta = Interface::MetaObject();
      meta = vek::internal::Tie_InitMetaObject(interfaceMeta->GetIdentifier(),
                                               interfaceMeta->GetClassName(), interfaceMeta,
                                               component, QORTypeOfClass_TIE);
      if (meta != nullptr) s_pMeta.store(meta, std::memory_order_release);
    }
    return meta;
  }

  inline static std::atomic<QORMetaClass*> s_pMeta{nullptr};

  /// Filled by the tie support through the reference given to Tie_Construct.
  inline static QORBaseUnknown* s_pSharedImplementation = nullptr;

  // Set up and kept by the tie support; never written here.
  QORBaseUnknown* m_pImplementation;
  int m_cRef;

  friend struct QORTieLayout;
};

/// The tie of Interface on Implementation: specialised for each interface a
/// module implements (below).
template <class Interface, class Implementation>
class QORTie;

/// The options-page protocol on an editor: each operation calls the
/// editor's operation of the same name on the tie's implementation (an
/// override in a class derived from Implementation is the one reached).
template <class Implementation>
class QORTie<QORIUserSettings, Implementation> final
    : public QORTieBase<QORTie<QORIUserSettings, Implementation>, QORIUserSettings,
                        Implementation> {
  using Base = QORTieBase<QORTie, QORIUserSettings, Implementation>;
  static_assert(std::is_base_of_v<QOREditor, Implementation>, "QORIUserSettings ties an editor");

 public:
  /// @name QORIUserSettings, forwarded
  ///@{
  void BuildEditor(QOREditorPage* page) override { this->Target()->BuildEditor(page); }
  void SetUserSettingsValue(QORSettingRepository* repository) override {
    this->Target()->SetUserSettingsValue(repository);
  }
  void CommitModification(QORSettingRepository* repository) override {
    this->Target()->CommitModification(repository);
  }
  void CancelModification(QORSettingRepository* repository) override {
    this->Target()->CancelModification(repository);
  }
  void CloseWindowFromEditor() override { this->Target()->CloseWindowFromEditor(); }
  void ResetUserSettingsValue() override { this->Target()->ResetUserSettingsValue(); }
  ///@}

 private:
  QORTie(QORBaseUnknown* implementation, QORBaseUnknown* other) : Base(implementation, other) {}
  friend Base;
};

/// The editor factory: each operation calls the factory that the tie
/// support chooses for the call (the shared one for a tie made for an
/// editor manager), with a Tie_StackCtx on the stack for the call's length.
template <class Implementation>
class QORTie<QORIPrtPropertyEditorFactory, Implementation> final
    : public QORTieBase<QORTie<QORIPrtPropertyEditorFactory, Implementation>,
                        QORIPrtPropertyEditorFactory, Implementation> {
  using Base = QORTieBase<QORTie, QORIPrtPropertyEditorFactory, Implementation>;

 public:
  /// @name QORIPrtPropertyEditorFactory, forwarded
  ///@{
  bool HandlesEditor(const QORUnicodeString& name) override {
    Tie_StackCtx context;
    return this->Target(context)->HandlesEditor(name);
  }
  QORBaseUnknown* CreateEditor(const QORUnicodeString& name) override {
    Tie_StackCtx context;
    return this->Target(context)->CreateEditor(name);
  }
  ///@}

 private:
  QORTie(QORBaseUnknown* implementation, QORBaseUnknown* other) : Base(implementation, other) {}
  friend Base;
};
