// SPDX-License-Identifier: Apache-2.0
// QORApplicationFrame and the warning panel.
#include "QORApplicationFrame.h"
#include "QORDlgWindow.h"
#include "QORResult.h"
#include "QORWarningPanel.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/Host.h"
#include "qorhost/Resources.h"
#include "qorhost/Trace.h"

#include <atomic>
#include <mutex>

namespace {
// Holds the process's one application frame and shows warning panels. Create builds the frame and
// publishes it through this atomic pointer, GetFrame and Current read it, and Destroy, which is
// also a shutdown hook, takes it out and releases it. ThrowWarningPanel works apart from the
// frame: it looks up a text, turns the lookup status into a result code and hands the warning to
// the current front end.
std::atomic<QORApplicationFrame*> g_frame{nullptr};
}  // namespace

QORApplicationFrame::QORApplicationFrame() = default;

QORApplicationFrame::~QORApplicationFrame() {
  // The frame owns its main window and, through it, every window under it.
  delete m_pMainWindow;
  m_pMainWindow = nullptr;
}

QORApplicationFrame* QORApplicationFrame::GetFrame() {
  QOR_TRACE_STATIC("QORApplicationFrame::GetFrame");
  return g_frame.load();
}

// Reads the same pointer as GetFrame but leaves no trace entry.
QORApplicationFrame* QORApplicationFrame::Current() noexcept { return g_frame.load(); }

QORDlgWindow* QORApplicationFrame::GetMainWindow() {
  QOR_TRACE("QORApplicationFrame::GetMainWindow", "QORApplicationFrame");
  return m_pMainWindow;
}

QORApplicationFrame* QORApplicationFrame::Create(const char* mainWindowName) {
  // With a frame in place, mainWindowName is ignored.
  if (QORApplicationFrame* existing = g_frame.load()) return existing;
  static std::once_flag hook;
  // Registered once per process, even if Create runs again after a Destroy.
  std::call_once(hook, [] { qorhost::detail::AddShutdownHook(&QORApplicationFrame::Destroy); });
  auto* frame = new QORApplicationFrame;
  if (frame == nullptr) return nullptr;
  if (mainWindowName != nullptr && *mainWindowName != '\0') {
    // May stay null (refused allocation): a frame without a main window.
    frame->m_pMainWindow = new QORDlgWindow(nullptr, QORString(mainWindowName), 0);
  }
  QORApplicationFrame* expected = nullptr;
  // On failure the exchange stores the winning frame in expected, which is then returned.
  if (!g_frame.compare_exchange_strong(expected, frame)) {
    frame->Release();  // another thread was first: there is one frame
    return expected;
  }
  return frame;
}

void QORApplicationFrame::Destroy() {
  // The exchange gives the pointer to one caller only, so two calls cannot release the same frame
  // twice.
  if (QORApplicationFrame* frame = g_frame.exchange(nullptr)) frame->Release();
}

long ThrowWarningPanel(const QORString& file, const QORString& key) {
  const qorhost::resources::LookupResult found =
      qorhost::resources::Find(file.CastToCharPtr(), key.CastToCharPtr());
  qorhost::frontend::Warning warning;
  warning.file = static_cast<const char*>(file);
  warning.key = static_cast<const char*>(key);
  warning.found = found.status == qorhost::resources::Status::Found;
  // Without a text the key itself is shown, so the user still sees which message was meant.
  warning.text = warning.found ? found.text : warning.key;
  QORResult result = QOR_S_OK;
  // There is no default case: a new status needs its own, or the result stays QOR_S_OK.
  switch (found.status) {
    case qorhost::resources::Status::Found:
      break;
    case qorhost::resources::Status::BadName:
      result = QOR_E_INVALIDARG;
      break;
    case qorhost::resources::Status::BadFile:
      result = QOR_E_IO;
      break;
    case qorhost::resources::Status::NoSuchFile:
    case qorhost::resources::Status::NoSuchKey:
      result = QOR_E_NOTFOUND;
      break;
  }
  if (qorhost::trace::Enabled()) {
    const nlohmann::json shown = {{"code", result}, {"text", warning.text}};
    qorhost::trace::Emit("ThrowWarningPanel", nullptr,
                         nlohmann::json::array({warning.file, warning.key}), &shown);
  }
  // Shown even when the lookup failed; the caller learns of that from the result.
  qorhost::frontend::Current().ShowWarning(warning);
  return result;
}
