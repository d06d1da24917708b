// SPDX-License-Identifier: Apache-2.0
// QORSketchSettings: the Sketch settings page of the host's options dialog,
// a module built against the installed SDK alone.
//
// Two on/off options, each a check button beside an administrator lock,
// stored in the settings repository "Sketch". The pieces a module needs, in
// the order the host meets them:
//   1. the class descriptions of the module's classes (component model);
//   2. the page: a frame of the dialog toolkit, its texts in the resource
//      file QORSketchSettingsFrame.qres;
//   3. the editor, which the options dialog drives through QORIUserSettings;
//   4. the editor factory, an extension of the host's editor managers,
//      reached through QORIPrtPropertyEditorFactory;
//   5. the two interface ties (the component model calls a component through
//      them), made by the SDK's QORTie;
//   6. the registration table (section "vekom"), the module declaration and
//      the loader's marker, made by QOR_MODULE.
// Everything runs on the thread that drives the dialog.
#include "QORBaseUnknown.h"
#include "QORDlgAttachment.h"
#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORModuleTable.h"
#include "QORSettingInfo.h"
#include "QORString.h"
#include "QORSysSettingRepository.h"
#include "QORTie.h"
#include "QORUnicodeString.h"
#include "qorhost/Version.h"
#include "vek_internal.h"

#include <array>
#include <cstddef>

static_assert(QORHOST_VERSION >= QORHOST_VERSION_CHECK(1, 0, 0),
              "the Sketch settings module needs the host SDK 1.0 or later");

namespace {

constexpr const char* kFramework = "SketchSettingsUI";
constexpr const char* kRepositoryName = "Sketch";
constexpr const char* kEditorName = "QORSketchSettingsEditor";
constexpr const char* kPageName = "SketchSettingsframe";
constexpr unsigned long long kFrameStyle = 0x80000;
constexpr int kValueOn = 1;
constexpr int kValueOff = 0;
constexpr int kValueNotSet = -2;  // what a key reads as with nothing stored

// The page's options, in page order.
struct Option {
  const char* key;
  const char* frame;
  const char* lock;
  const char* button;
  bool onUnlessZero;  // shown checked for any value but 0 (nothing stored too)
};
constexpr std::array<Option, 2> kOptions{{
    {"SKT_Settings_Grid", "GridFrame", "LockGrid", "DisplayGrid", true},
    {"SKT_Settings_Snap", "SnapFrame", "LockSnap", "SnapToGrid", false},
}};

// ---- 1. Class descriptions ---------------------------------------------------
// Created once, on first use; the component model owns them.

QORMetaClass* EditorMeta();
QORMetaClass* FactoryMeta();

}  // namespace

// ---- 2. The page --------------------------------------------------------------

class QORSketchSettingsFrame : public QORDlgFrame {
 public:
  QORSketchSettingsFrame(QORDialog* parent, const QORString& name)
      : QORDlgFrame(parent, name, kFrameStyle) {}

  char* GetResourceFilename(int level) const override {
    // The toolkit only reads the name.
    static char fileName[] = "QORSketchSettingsFrame";
    if (level <= 0) return fileName;
    return QORDialog::GetResourceFilename(level - 1);
  }

  // Each option: a frame holding its lock and its check button; the lock
  // governs the button. Every change of a button writes the page's options.
  void Build(QORSysSettingRepository* repository) {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
      const Option& o = kOptions[i];
      QORSettingInfo info;
      if (repository != nullptr) repository->GetInfo(o.key, &info, 0);
      auto* frame = new QORDlgFrame(this, QORString(o.frame), kFrameStyle);
      if (frame == nullptr) continue;
      auto* lock = new QORDlgLock(frame, QORString(o.lock), info, 0);
      auto* button = new QORDlgCheckButton(frame, QORString(o.button), 0);
      m_buttons[i] = button;
      if (lock == nullptr || button == nullptr) continue;
      lock->AddAssociatedDialog(button);
      frame->SetVerticalAttachment(0, QORDlgTopOrLeft, static_cast<QORDialog*>(lock),
                                   static_cast<QORDialog*>(nullptr));
      frame->SetVerticalAttachment(1, QORDlgRightOrBottom, static_cast<QORDialog*>(button),
                                   static_cast<QORDialog*>(nullptr));
      frame->SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom,
                                     static_cast<QORDialog*>(lock), static_cast<QORDialog*>(button),
                                     static_cast<QORDialog*>(nullptr));
      SetHorizontalAttachment(static_cast<unsigned short>(i), QORDlgTopOrLeftAndRightOrBottom,
                              static_cast<QORDialog*>(frame), static_cast<QORDialog*>(nullptr));
      AddAnalyseNotificationCB(button, button->GetChkBModifyNotification(),
                               static_cast<QORCommandMethod>(&QORSketchSettingsFrame::OnChanged),
                               nullptr);
    }
  }

  // Shows the stored values by each option's rule (as Sketch.schema.json, the
  // repository's settings schema, tells the host).
  void Load(QORSysSettingRepository* repository) {
    if (repository == nullptr) return;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
      int value = kValueNotSet;
      repository->ReadAttr(kOptions[i].key, &value, 1);
      if (m_buttons[i] != nullptr) {
        const bool on = kOptions[i].onUnlessZero ? value != kValueOff : value == kValueOn;
        m_buttons[i]->SetState(on ? QORDlgChecked : QORDlgUnchecked, 1);
      }
    }
  }

  void OnChanged(QORCommand* /*emitter*/, QORNotification* /*notification*/, void* /*data*/) {
    QORSysSettingRepository* repository =
        QORSysSettingRepository::GetRepository(kRepositoryName, 0);
    if (repository == nullptr) return;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
      if (m_buttons[i] == nullptr) continue;
      int value = m_buttons[i]->GetState() == QORDlgChecked ? kValueOn : kValueOff;
      repository->WriteAttr(kOptions[i].key, &value, 1);
    }
    repository->Release();
  }

 private:
  // Owned by the dialog tree, like the page itself.
  std::array<QORDlgCheckButton*, kOptions.size()> m_buttons{};
};

// ---- 3. The editor ---------------------------------------------------------------

class QORSketchSettingsEditor : public QOREditor {
 public:
  QORSketchSettingsEditor()
      : m_repository(QORSysSettingRepository::GetRepository(kRepositoryName, 0)) {}
  ~QORSketchSettingsEditor() override {
    if (m_repository != nullptr) m_repository->Release();
  }
  QORSketchSettingsEditor(const QORSketchSettingsEditor&) = delete;
  QORSketchSettingsEditor& operator=(const QORSketchSettingsEditor&) = delete;

  static QORMetaClass* MetaObject() { return EditorMeta(); }
  QORMetaClass* GetMetaObject() const override { return EditorMeta(); }
  const char* IsA() const override { return EditorMeta()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return EditorMeta()->IsAKindOf(name); }

  void BuildEditor(QOREditorPage* page) override {
    if (page == nullptr) return;
    m_page = new QORSketchSettingsFrame(page, QORString(kPageName));
    if (m_page != nullptr) m_page->Build(m_repository);
  }
  void SetUserSettingsValue(QORSettingRepository* /*repository*/) override {
    if (m_page != nullptr) m_page->Load(m_repository);
  }
  void ResetUserSettingsValue() override {
    if (m_repository == nullptr) return;
    std::array<char*, kOptions.size()> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = const_cast<char*>(kOptions[i].key);
    m_repository->ResetToAdminValues(keys.data(), static_cast<int>(keys.size()));
  }
  void CommitModification(QORSettingRepository* /*repository*/) override {
    if (m_repository != nullptr) m_repository->SaveRepository(nullptr);
  }
  void CancelModification(QORSettingRepository* /*repository*/) override {
    if (m_repository == nullptr) return;
    m_repository->Rollback();
    m_repository->Commit(0);
  }

 private:
  QORSysSettingRepository* m_repository;     // one reference, given back at the end
  QORSketchSettingsFrame* m_page = nullptr;  // owned by the page container's tree
};

// ---- 4. The editor factory ------------------------------------------------------

class QORSketchSettingsEditorFactory : public QOREditorFactory {
 public:
  static QORBaseUnknown* Create() { return new QORSketchSettingsEditorFactory; }

  static QORMetaClass* MetaObject() { return FactoryMeta(); }
  QORMetaClass* GetMetaObject() const override { return FactoryMeta(); }
  const char* IsA() const override { return FactoryMeta()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return FactoryMeta()->IsAKindOf(name); }

  // The tie calls these two through its virtual table.
  virtual bool HandlesEditor(const QORUnicodeString& name) {
    return QORUnicodeString(kEditorName) == name;
  }
  // A new editor's answer to name, holding the caller's only reference.
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString& name) {
    auto* editor = new QORSketchSettingsEditor;
    if (editor == nullptr) return nullptr;
    QORBaseUnknown* answer = editor->QueryInterface(static_cast<const char*>(name));
    editor->Release();  // the creation reference
    return answer;
  }
};

// ---- 5. The interface ties ----------------------------------------------------------
// QORTie makes each: the host's layout, the tie support's calls and the
// forwarding of each operation; these export its creation function under
// the host's name for it.

QOR_TIE_CREATION_FUNCTION(QORIUserSettings, QORSketchSettingsEditor)
QOR_TIE_CREATION_FUNCTION(QORIPrtPropertyEditorFactory, QORSketchSettingsEditorFactory)

namespace {

// Descriptions are made under the component model's guard, once.
template <QORMetaClass* (*Make)()>
QORMetaClass* Described() {
  static QORMetaClass* meta = nullptr;
  const vek::internal::om_guard guard;
  if (meta == nullptr) meta = Make();
  return meta;
}

QORMetaClass* MakeEditorMeta() {
  return vek::internal::fct_RetrieveMetaObject(kEditorName, QORTypeOfClass_Implementation,
                                               QOREditor::MetaObject(), "QORNull", kFramework,
                                               sizeof(QORSketchSettingsEditor));
}

// The factory extends the editor managers: the options dialog reaches it
// through a manager of its own.
QORMetaClass* MakeFactoryMeta() {
  QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
      "QORSketchSettingsEditorFactory", QORTypeOfClass_CodeExtension, QORBaseUnknown::MetaObject(),
      "QOREditorManager", kFramework, sizeof(QORSketchSettingsEditorFactory));
  if (meta != nullptr) {
    meta->SetExtensionOf(vek::internal::fct_FindMetaObject("QOREditorManager2"));
    meta->SetExtensionOf(vek::internal::fct_FindMetaObject("QORUserSettingsManager"));
  }
  return meta;
}

QORMetaClass* EditorMeta() { return Described<&MakeEditorMeta>(); }
QORMetaClass* FactoryMeta() { return Described<&MakeFactoryMeta>(); }

}  // namespace

// ---- 6. Registration ---------------------------------------------------------------
// The loader calls the entries in this order, the editor's first.

QOR_MODULE(QORSketchSettings, QOR_MODULE_TIE(QORIUserSettings, QORSketchSettingsEditor),
           QOR_MODULE_TIE(QORIPrtPropertyEditorFactory, QORSketchSettingsEditorFactory))
