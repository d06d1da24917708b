// SPDX-License-Identifier: Apache-2.0
#include "QORPrtPropertyFrame.h"

#include "PrtSettingsCatalogue.h"
#include "QORApplicationFrame.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLabel.h"
#include "QORDlgLock.h"
#include "QORDlgSeparator.h"
#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtHostConstants.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "QORWarningPanel.h"

#include <array>
#include <cstddef>

using qorprt::LayoutAction;
using qorprt::Option;
using qorprt::WidgetClass;

namespace {

// A widget list for the toolkit's variadic attachment calls. Only widgets
// that exist go in, in the order they are added; every slot after the last
// one stays null, so the list handed over always ends at a null pointer.
class WidgetList {
 public:
  static constexpr std::size_t kCapacity = 13;  // the page frames, the longest list

  void Add(QORDialog* widget) noexcept {
    if (widget != nullptr && m_count < kCapacity) m_items[m_count++] = widget;
  }
  bool IsEmpty() const noexcept { return m_count == 0; }
  // cppcheck-suppress CastIntegerToAddressAtReturn ; an element of an array of pointers
  QORDialog* operator[](std::size_t i) const noexcept { return m_items[i]; }

 private:
  std::array<QORDialog*, kCapacity + 1> m_items{};
  std::size_t m_count = 0;
};

enum class Direction { Vertical, Horizontal };

// An attachment names widgets to place; with none of them left after an
// allocation failure there is nothing to place and no call is made, and a
// frame that got no storage gets no attachments at all.
void Attach(QORDlgFrame* frame, Direction direction, unsigned short index, QORDlgAttachment kind,
            const WidgetList& w) {
  if (frame == nullptr || w.IsEmpty()) return;
  // The toolkit reads the list up to its first null; the slots after the last
  // widget are null, and the explicit null ends a full list.
  if (direction == Direction::Vertical) {
    frame->SetVerticalAttachment(index, kind, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8],
                                 w[9], w[10], w[11], w[12], static_cast<QORDialog*>(nullptr));
  } else {
    frame->SetHorizontalAttachment(index, kind, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                                   w[8], w[9], w[10], w[11], w[12],
                                   static_cast<QORDialog*>(nullptr));
  }
}

// A title frame (heading label, then separator) and an option frame (lock,
// then check button) are laid out alike, in this order: the first widget at
// column 0, the second at lastColumn, stretching to it, both on row 0.
void AttachRow(QORDlgFrame* frame, QORDialog* first, QORDialog* second, unsigned short lastColumn) {
  WidgetList firstOnly, secondOnly, both;
  firstOnly.Add(first);
  secondOnly.Add(second);
  both.Add(first);
  both.Add(second);
  Attach(frame, Direction::Vertical, 0, QORDlgTopOrLeft, firstOnly);
  Attach(frame, Direction::Vertical, lastColumn, QORDlgRightOrBottom, secondOnly);
  Attach(frame, Direction::Horizontal, 0, QORDlgTopOrLeftAndRightOrBottom, both);
}

// What Build made of one row of the widget table: null pointers for a row
// that is absent or got no storage.
struct BuiltWidget {
  QORDialog* widget = nullptr;
  QORDlgFrame* frame = nullptr;
  QORDlgLock* lock = nullptr;
  QORDlgCheckButton* button = nullptr;
};

// Allocates and constructs the widget of row. operator new yields null rather
// than throwing, and the new-expression then evaluates neither the name nor
// the constructor. The name string lives until the constructor returns. When
// a constructor throws, the new-expression gives the storage back through
// QORBaseUnknown::operator delete and the exception passes on.
BuiltWidget CreateWidget(const qorprt::WidgetRow& row, QORDialog* parent,
                         const QORSettingInfo& record) {
  BuiltWidget built;
  switch (row.widgetClass) {
    case WidgetClass::Frame:
      built.frame = new QORDlgFrame(parent, QORString(row.name), row.style);
      built.widget = built.frame;
      break;
    case WidgetClass::Label:
      built.widget = new QORDlgLabel(parent, QORString(row.name), row.style);
      break;
    case WidgetClass::Separator:
      built.widget = new QORDlgSeparator(parent, QORString(row.name), row.style);
      break;
    case WidgetClass::CheckButton:
      built.button = new QORDlgCheckButton(parent, QORString(row.name), row.style);
      built.widget = built.button;
      break;
    case WidgetClass::Lock:
      built.lock = new QORDlgLock(parent, QORString(row.name), record, row.style);
      built.widget = built.lock;
      break;
  }
  return built;
}

// The steps of Build, in the order it takes them.
//
// After an allocation failure Build goes on, step by step, without the
// missing widget: a widget whose parent frame got no storage is not made
// (it would belong to no tree and never be destroyed), attachment lists
// leave the missing widgets out, a missing frame gets no attachments, a
// missing lock or check button no association and a missing check button
// no subscription.
//
// One slot per row of the widget table and one more, always empty, for
// kNoRow: an option without a title frame finds null widgets there.
using BuiltWidgets = std::array<BuiltWidget, qorprt::kWidgetRowCount + 1>;

// Each present option's administrator information, for its lock. Without a
// repository the locks show the records as constructed.
void ReadAdministratorRecords(QORSysSettingRepository* repository, int hostConstant,
                              std::array<QORSettingInfo, qorprt::kOptionCount>& records) {
  if (repository == nullptr) return;
  for (Option o : qorprt::kGetInfoOrder) {
    if (!qorprt::IsPresent(o, hostConstant)) continue;
    repository->GetInfo(qorprt::EntryOf(o).key, &records[qorprt::IndexOf(o)], 0);
  }
}

// Every present row of the widget table, parents before children, each
// check button also kept in its option's member of the page.
void CreateWidgets(QORPrtPropertyFrame* page, int hostConstant,
                   const std::array<QORSettingInfo, qorprt::kOptionCount>& records,
                   BuiltWidgets& built) {
  for (std::size_t i = 0; i < qorprt::kWidgetRowCount; ++i) {
    const qorprt::WidgetRow& row = qorprt::kWidgetRows[i];
    if (!qorprt::IsPresent(row.option, hostConstant)) continue;
    QORDialog* parent = page;
    if (qorprt::kParentRows[i] != qorprt::kNoRow) {
      parent = built[qorprt::kParentRows[i]].widget;
      if (parent == nullptr) continue;
    }
    built[i] = CreateWidget(row, parent, records[qorprt::IndexOf(row.option)]);
    if (row.widgetClass == WidgetClass::CheckButton) {
      page->*qorprt::EntryOf(row.option).buttonMember = built[i].button;
    }
  }
}

// The page's own attachments: every page frame in page order shares the
// page's vertical tracks 0 and 1, and each has a horizontal track of its
// own, numbered in page order whether or not the frame got storage.
void AttachPageFrames(QORPrtPropertyFrame* page, int hostConstant, const BuiltWidgets& built) {
  std::array<QORDialog*, WidgetList::kCapacity> pageFrames{};
  std::size_t pageFrameCount = 0;
  WidgetList pageFrameList;
  for (Option o : qorprt::kPageOrder) {
    if (!qorprt::IsPresent(o, hostConstant)) continue;
    const qorprt::GroupRows& g = qorprt::kGroupRows[qorprt::IndexOf(o)];
    for (std::size_t row : {g.titleFrame, g.optionFrame}) {
      if (row == qorprt::kNoRow) continue;
      pageFrames[pageFrameCount++] = built[row].widget;
      pageFrameList.Add(built[row].widget);
    }
  }
  Attach(page, Direction::Vertical, 0, QORDlgTopOrLeft, pageFrameList);
  Attach(page, Direction::Vertical, 1, QORDlgRightOrBottom, pageFrameList);
  for (std::size_t i = 0; i < pageFrameCount; ++i) {
    WidgetList one;
    one.Add(pageFrames[i]);
    Attach(page, Direction::Horizontal, static_cast<unsigned short>(i),
           QORDlgTopOrLeftAndRightOrBottom, one);
  }
}

// The frames' attachments and the locks' associations, in layout order.
void LayOutGroups(int hostConstant, const BuiltWidgets& built) {
  for (const qorprt::LayoutStep& step : qorprt::kLayoutSteps) {
    if (!qorprt::IsPresent(step.option, hostConstant)) continue;
    const qorprt::GroupRows& g = qorprt::kGroupRows[qorprt::IndexOf(step.option)];
    switch (step.action) {
      case LayoutAction::TitleFrameAttachments:
        AttachRow(built[g.titleFrame].frame, built[g.headingLabel].widget,
                  built[g.separator].widget, 3);
        break;
      case LayoutAction::OptionFrameAttachments:
        AttachRow(built[g.optionFrame].frame, built[g.lock].widget, built[g.checkButton].widget, 1);
        break;
      case LayoutAction::Association: {
        QORDlgLock* lock = built[g.lock].lock;
        QORDlgCheckButton* button = built[g.checkButton].button;
        if (lock != nullptr && button != nullptr) lock->AddAssociatedDialog(button);
        break;
      }
    }
  }
}

}  // namespace

QORPrtPropertyFrame::QORPrtPropertyFrame(QORDialog* parent, const QORString& name)
    : QORDlgFrame(parent, name, qorprt::kFrameStyle),
      _pThreadDisplayButton(nullptr),
      _pThreadStandardButton(nullptr),
      _pTechnologicalResultButton(nullptr),
      _pSurfaceBasedColorButton(nullptr),
      _pNonManifoldWarningButton(nullptr),
      _pSurfaceIWOButton(nullptr),
      _pVidPanelButton(nullptr),
      _technologicalResultValue(0) {}

// The widgets belong to the dialog tree, which destroys them with the page;
// the page only forgets its pointers to them.
QORPrtPropertyFrame::~QORPrtPropertyFrame() {
  for (const qorprt::OptionEntry& entry : qorprt::kOptions) this->*entry.buttonMember = nullptr;
}

QORMetaClass* QORPrtPropertyFrame::GetMetaObject() const { return qorprt::PageMetaObject(); }

const char* QORPrtPropertyFrame::IsA() const { return qorprt::PageMetaObject()->GetClassName(); }

int QORPrtPropertyFrame::IsAKindOf(const char* name) const {
  return qorprt::PageMetaObject()->IsAKindOf(name);
}

char* QORPrtPropertyFrame::GetResourceFilename(int level) const {
  // The toolkit's signature hands out char*; callers only read it.
  static char fileName[] = "QORPrtPropertyFrame";
  if (level <= 0) return fileName;
  return QORDialog::GetResourceFilename(level - 1);
}

void QORPrtPropertyFrame::Build() {
  const int hostConstant = prt_non_manifold_warning;
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(qorprt::kRepositoryName, 0);

  // One record per option, indexed by option, destroyed on every way out of
  // Build (an exception from a widget constructor included).
  std::array<QORSettingInfo, qorprt::kOptionCount> records;
  ReadAdministratorRecords(repository, hostConstant, records);

  BuiltWidgets built{};
  CreateWidgets(this, hostConstant, records, built);
  AttachPageFrames(this, hostConstant, built);
  LayOutGroups(hostConstant, built);

  // OnOptionChanged on every check button's modify notification.
  for (Option o : qorprt::kSubscriptionOrder) {
    if (!qorprt::IsPresent(o, hostConstant)) continue;
    QORDlgCheckButton* button = this->*qorprt::EntryOf(o).buttonMember;
    if (button == nullptr) continue;
    AddAnalyseNotificationCB(button, button->GetChkBModifyNotification(),
                             static_cast<QORCommandMethod>(&QORPrtPropertyFrame::OnOptionChanged),
                             nullptr);
  }
  // The repository is the host's; the page keeps no reference to give back.
}

void QORPrtPropertyFrame::LoadSettingValues() {
  const int hostConstant = prt_non_manifold_warning;
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(qorprt::kRepositoryName, 0);
  if (repository == nullptr) return;

  // SetState never sends the modify notification, so OnOptionChanged cannot
  // run halfway through a load and store the states of buttons not yet set.
  for (Option o : qorprt::kLoadOrder) {
    if (!qorprt::IsPresent(o, hostConstant)) continue;
    const qorprt::OptionEntry& entry = qorprt::EntryOf(o);
    int value = qorprt::kValueNotSet;
    repository->ReadAttr(entry.key, &value, 1);
    QORDlgCheckButton* button = this->*entry.buttonMember;
    if (button == nullptr) continue;
    // Remembered raw, before the state is shown, so a change handler run for
    // the state just set compares against the loaded value.
    if (o == Option::TechnologicalResult) _technologicalResultValue = value;
    button->SetState(qorprt::StateFromValue(entry.loadRule, value), 1);
  }
}

void QORPrtPropertyFrame::OnOptionChanged(QORCommand* /*emitter*/,
                                          QORNotification* /*notification*/, void* /*data*/) {
  const int hostConstant = prt_non_manifold_warning;
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(qorprt::kRepositoryName, 0);
  if (repository == nullptr) return;

  // Whichever button changed, the repository is made to mirror the page.
  for (Option o : qorprt::kChangeOrder) {
    if (!qorprt::IsPresent(o, hostConstant)) continue;
    const qorprt::OptionEntry& entry = qorprt::EntryOf(o);
    QORDlgCheckButton* button = this->*entry.buttonMember;
    if (button == nullptr) continue;
    const unsigned int state = button->GetState();
    int value = qorprt::ValueFromState(state);
    if (o == Option::TechnologicalResult) {
      // Warn only when the option turns on from a value other than on.
      if (state == qorprt::kStateChecked && _technologicalResultValue != qorprt::kValueOn) {
        QORApplicationFrame* frame = QORApplicationFrame::GetFrame();
        if (frame != nullptr && frame->GetMainWindow() != nullptr) {
          const QORString file(qorprt::kResourceFile);
          const QORString key(qorprt::kTechnologicalResultWarning);
          ThrowWarningPanel(file, key);
        }
      }
      // Remembered even without a warning shown, so the option warns again
      // only after it has been off.
      _technologicalResultValue = value;
    }
    repository->WriteAttr(entry.key, &value, 1);
  }
}
