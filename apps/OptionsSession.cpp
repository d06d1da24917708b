// SPDX-License-Identifier: Apache-2.0
#include "OptionsSession.h"

#include "PageSchemaCheck.h"

#include "QORApplicationFrame.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORDlgWindow.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORString.h"
#include "QORUnicodeString.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Resources.h"
#include "qorhost/Trace.h"

#include <string>
#include <vector>

namespace qoroptions {

namespace {

using qorhost::trace::Component;
using qorhost::trace::Name;

// Gives back one reference and forgets the pointer.
template <typename T>
void ReleaseRef(T*& object) noexcept {
  // Null is allowed and the pointer is cleared afterwards, so releasing the same member twice does
  // nothing the second time.
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

// Collects the problems the host reports while it is current, instead of
// showing them.
class CollectProblems final : public qorhost::frontend::FrontEnd {
 public:
  // The front end that was current is kept and put back by the destructor, also when
  // CheckPageTexts throws. Collectors must therefore end in the reverse order of their creation.
  CollectProblems() : m_previous(qorhost::frontend::SetCurrent(this)) {}
  ~CollectProblems() override { qorhost::frontend::SetCurrent(m_previous); }
  CollectProblems(const CollectProblems&) = delete;
  CollectProblems& operator=(const CollectProblems&) = delete;
  void ShowWarning(const qorhost::frontend::Warning& /*warning*/) override {}
  void ShowProblem(const std::string& message) override { problems.push_back(message); }
  std::vector<std::string> problems;

 private:
  qorhost::frontend::FrontEnd* m_previous;
};

// Every resource file the page's texts come from must be readable: a page
// drawn with its widgets' names in place of its texts would pass for the
// real one. The first problem is the error, one sentence naming the file.
void CheckPageTexts(const QORDialog& page) {
  CollectProblems collect;
  // Levels are read from 0 up and end at the first one without a file name, or at kMaxLevels.
  for (int level = 0; level < qorhost::resources::kMaxLevels; ++level) {
    const char* file = page.GetResourceFilename(level);
    if (file == nullptr) break;
    const qorhost::resources::LookupResult found = qorhost::resources::Find(file, "");
    // A problem the host reported itself comes before the lookup's status, so one bad file does
    // not yield two messages.
    if (!collect.problems.empty()) break;
    // Only these statuses mean that the file itself cannot be used; any other lets the check go on
    // to the next level.
    if (found.status == qorhost::resources::Status::NoSuchFile ||
        found.status == qorhost::resources::Status::BadFile ||
        found.status == qorhost::resources::Status::BadName) {
      collect.problems.push_back("the resource file " + std::string(file) + " cannot be used (" +
                                 qorhost::resources::StatusName(found.status) + ")");
      break;
    }
  }
  if (!collect.problems.empty()) {
    throw SessionError("cannot show the page: " + collect.problems.front());
  }
}

// The factories the editor managers are extended with after the first
// (the one QueryInterface answers), in the order registered: each module's
// factory is one of them.
std::vector<QORIPrtPropertyEditorFactory*> FurtherFactories(QORBaseUnknown* manager) {
  std::vector<QORIPrtPropertyEditorFactory*> out;
  QORMetaClass* factoryInterface = QORIPrtPropertyEditorFactory::MetaObject();
  bool first = true;
  for (const qorhost::DictionaryEntry& e : qorhost::DictionaryEntries()) {
    // An entry counts only if it offers exactly the factory interface and its component is a code
    // extension; the loop below then asks whether it extends a class the manager is a kind of.
    if (e.interfaceMeta != factoryInterface ||
        e.component->GetTypeOfClass() != QORTypeOfClass_CodeExtension) {
      continue;
    }
    bool extendsManager = false;
    for (int i = 0; i < e.component->GetExtensionCount(); ++i) {
      const QORMetaClass* extended = e.component->GetExtension(i);
      extendsManager = extendsManager ||
                       (extended != nullptr && manager->IsAKindOf(extended->GetClassName()) != 0);
    }
    if (!extendsManager) continue;
    if (first) {
      first = false;
      continue;
    }
    // An entry may carry a condition of its own; one that answers 0 for this manager is left out.
    if (e.condition != nullptr && e.condition(manager, factoryInterface->GetIdentifier()) == 0) {
      continue;
    }
    IUnknown* tie = e.create(manager, nullptr);
    if (tie != nullptr) {
      // The cast is unchecked and rests on the interface test at the top of the loop. Each pointer
      // returned must be released by the caller, as CreateEditor does.
      out.push_back(static_cast<QORIPrtPropertyEditorFactory*>(static_cast<QORBaseUnknown*>(tie)));
    }
  }
  return out;
}

}  // namespace

OptionsSession::OptionsSession(const qorhost::pages::SettingsPage& page)
    : m_page(page), m_options(OptionsOf(*page.schema)) {
  try {
    // A frame that already exists is used and left alone: m_ownsFrame stays false, so Close does
    // not destroy it.
    QORApplicationFrame* frame = qorhost::HostSide::CurrentFrame();
    if (frame == nullptr) {
      frame = qorhost::HostSide::CreateFrame("MainWindow");
      if (frame == nullptr) throw SessionError("cannot create the application frame");
      m_ownsFrame = true;
    }
    QORDlgWindow* mainWindow = qorhost::HostSide::MainWindow(*frame);
    if (mainWindow == nullptr) throw SessionError("the application frame has no main window");

    m_pWindow = new QORDlgWindow(mainWindow, QORString("OptionsWindow"), 0);
    if (m_pWindow == nullptr) throw SessionError("cannot create the options window");
    // A page named Part, for example, gets the container PartSettingsPage.
    const std::string containerName = m_page.name + "SettingsPage";
    m_pContainer = new QOREditorPage(m_pWindow, QORString(containerName.c_str()), 0);
    if (m_pContainer == nullptr) throw SessionError("cannot create the options page container");

    std::string error;
    // The module must be loaded before CreateEditor runs, because the factory asked for there
    // comes from it.
    if (qorhost::LoadModule(m_page.module, &error) == nullptr) throw SessionError(error);
    m_pEditor = CreateEditor();

    const char* editorName = m_page.editor.c_str();
    // This answer is held separately from m_pEditor, and Close releases each of the two.
    QORBaseUnknown* settings = m_pEditor->QueryInterface("QORIUserSettings");
    if (settings == nullptr) {
      throw SessionError(std::string("the editor ") + editorName +
                         " does not implement QORIUserSettings");
    }
    m_pUserSettings = static_cast<QORIUserSettings*>(settings);

    QOR_TRACE("QORIUserSettings::BuildEditor", Component(m_pUserSettings), Name(m_pContainer));
    m_pUserSettings->BuildEditor(m_pContainer);
    // BuildEditor's outcome is judged by looking for the page under the container, by the name in
    // the schema.
    if (Page() == nullptr) {
      throw SessionError(std::string("the editor ") + editorName + " built no page");
    }
    CheckPageTexts(*Page());
    ShowStoredValues();
    // Before any click: what the program knows of the page must be what
    // the module built.
    CheckSchemaDescribesPage(m_page, *Page());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so whatever was obtained
    // is given back here. Close copes with any part of it, since the members start out null or
    // false.
    Close();
    throw;
  }
}

// The factory extends the editor managers: the host reaches it through a
// manager of its own, exactly as for every other options page. The first
// factory the manager answers is asked first; with several modules loaded,
// the others are asked in turn until one makes the editor.
QORBaseUnknown* OptionsSession::CreateEditor() {
  const std::string& module = m_page.module;
  const char* editorName = m_page.editor.c_str();
  QORBaseUnknown* manager = new QOREditorManager2;
  if (manager == nullptr) throw SessionError("cannot create an editor manager");
  QORBaseUnknown* factoryTie = manager->QueryInterface("QORIPrtPropertyEditorFactory");
  // The manager was needed only for the query; from here on the code holds just the factory's
  // reference.
  ReleaseRef(manager);
  if (factoryTie == nullptr) {
    throw SessionError("the module " + module +
                       " offers the editor managers no QORIPrtPropertyEditorFactory");
  }
  // The list takes over the first factory's reference. A slot is set to null once its factory is
  // released, so the loop after the search releases only those that were not asked.
  std::vector<QORIPrtPropertyEditorFactory*> factories{
      static_cast<QORIPrtPropertyEditorFactory*>(factoryTie)};
  bool further = false;
  QORBaseUnknown* editor = nullptr;
  bool handled = false;
  const QORUnicodeString name(editorName);
  // The loop goes by index because the body may append to the vector, which would invalidate
  // iterators.
  for (std::size_t i = 0; i < factories.size(); ++i) {
    QORIPrtPropertyEditorFactory* factory = factories[i];
    QOR_TRACE("QORIPrtPropertyEditorFactory::HandlesEditor", Component(factory), editorName);
    const bool handles = factory->HandlesEditor(name);
    if (handles) {
      QOR_TRACE("QORIPrtPropertyEditorFactory::CreateEditor", Component(factory), editorName);
      editor = factory->CreateEditor(name);
      // The first factory that claims the name settles the search, even if it then returns null.
      // That case gets its own error below, apart from the one for a name no factory handles.
      handled = true;
    }
    QOR_TRACE("QORIPrtPropertyEditorFactory::Release", Component(factory));
    factory->Release();
    factories[i] = nullptr;
    if (handled) break;
    // The further factories are fetched once, and only after the first has declined. They need a
    // new manager, as the earlier one has been released.
    if (!further) {
      further = true;
      manager = new QOREditorManager2;
      if (manager == nullptr) break;
      for (QORIPrtPropertyEditorFactory* f : FurtherFactories(manager)) factories.push_back(f);
      ReleaseRef(manager);
    }
  }
  for (QORIPrtPropertyEditorFactory* f : factories) {
    if (f != nullptr) f->Release();
  }
  if (!handled) {
    throw SessionError("the module " + module + " does not make the editor " + editorName);
  }
  if (editor == nullptr) {
    throw SessionError("the module " + module + " could not create the editor " + editorName);
  }
  // The reference passes to the caller; the constructor stores it in m_pEditor and Close releases
  // it.
  return editor;
}

OptionsSession::~OptionsSession() { Close(); }

// Runs from the destructor and from the constructor's failure path. The order matters: the
// editor's references go first, then the window with its page, and last the frame, whose main
// window is the options window's parent.
void OptionsSession::Close() noexcept {
  if (m_pUserSettings != nullptr) {
    QOR_TRACE("QORIUserSettings::Release", Component(m_pUserSettings));
    ReleaseRef(m_pUserSettings);
  }
  ReleaseRef(m_pEditor);
  // The page and its widgets belong to the options window's tree.
  if (m_pWindow != nullptr) {
    delete m_pWindow;
    m_pWindow = nullptr;
    m_pContainer = nullptr;
  }
  if (m_ownsFrame) {
    qorhost::HostSide::DestroyFrame();
    m_ownsFrame = false;
  }
}

QORDialog* OptionsSession::Page() const {
  // Null before the container exists, after Close, or when the editor built no page of that name.
  return m_pContainer == nullptr ? nullptr
                                 : m_pContainer->FindDescendant(m_page.schema->page.c_str());
}

QORDlgCheckButton* OptionsSession::Button(const PartOption& option) const {
  if (m_pContainer == nullptr) return nullptr;
  // The cast gives null both for a missing widget and for one at that path that is not a check
  // button; callers must test the result.
  return dynamic_cast<QORDlgCheckButton*>(m_pContainer->FindDescendant(ButtonPath(option).c_str()));
}

QORDlgLock* OptionsSession::Lock(const PartOption& option) const {
  if (m_pContainer == nullptr) return nullptr;
  return dynamic_cast<QORDlgLock*>(m_pContainer->FindDescendant(LockPath(option).c_str()));
}

const PartOption* OptionsSession::FindOption(std::string_view name) const {
  // Options are tried in order and the first match wins. The pointer refers into m_options, which
  // does not change after construction, so it is valid as long as the session.
  for (const PartOption& o : m_options) {
    if (o.key == name || o.button == name) return &o;
  }
  return nullptr;
}

void OptionsSession::ShowStoredValues() {
  QOR_TRACE("QORIUserSettings::SetUserSettingsValue", Component(m_pUserSettings), nullptr);
  // Besides the constructor, OptionsWindow calls this after a reload, a commit, a cancel or a
  // reset, and then refreshes its own view.
  m_pUserSettings->SetUserSettingsValue(nullptr);
}

void OptionsSession::Reset() {
  QOR_TRACE("QORIUserSettings::ResetUserSettingsValue", Component(m_pUserSettings));
  // Only the module is called here; OptionsWindow follows it with ShowStoredValues to bring the
  // widgets up to date.
  m_pUserSettings->ResetUserSettingsValue();
}

void OptionsSession::Ok() {
  QOR_TRACE("QORIUserSettings::CommitModification", Component(m_pUserSettings), nullptr);
  // Nothing tells the caller whether the store was written, so OptionsWindow::accept asks the
  // store with CheckSaved afterwards.
  m_pUserSettings->CommitModification(nullptr);
}

void OptionsSession::Cancel() {
  QOR_TRACE("QORIUserSettings::CancelModification", Component(m_pUserSettings), nullptr);
  // Close calls neither this nor Ok. OptionsWindow cancels in reject, or in its destructor if the
  // dialog is still open then.
  m_pUserSettings->CancelModification(nullptr);
}

}  // namespace qoroptions
