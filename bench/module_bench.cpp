// SPDX-License-Identifier: Apache-2.0
// What the Part settings module costs the host, each figure as a ratio
// against a baseline measured in the same run:
//   - a class description once created, against an acquire load of an
//     atomic pointer;
//   - the options-page protocol through the editor's QORIUserSettings tie,
//     against a direct virtual call of the same operation on the editor, and
//     the allocations per forwarded call;
//   - HandlesEditor through the factory's tie, as the host reaches it (for
//     an editor manager), against a direct call on the factory;
//   - one OnOptionChanged, against the seven WriteAttr calls it makes, made
//     directly on the repository;
//   - Build of the page and the allocations it makes, against constructing
//     the same widgets bare.
//
// A ratio benchmark runs baseline and subject in alternating batches and
// compares the medians of their per-call times, so a machine that slows
// down during the run slows both alike. Counters: ns (the subject, per
// call), baseline_ns, ratio, target, and met (1 when ratio <= target).
// Allocations are counted twice over the subject's calls: through the
// host's allocation layer (QORBaseUnknown::operator new) and through the
// global operator new, which this program replaces with a counting one.
#include "CountingNew.h"
#include "PrtSettingsCatalogue.h"
#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLabel.h"
#include "QORDlgLock.h"
#include "QORDlgSeparator.h"
#include "QORDlgWindow.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORPrtHostConstants.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORPrtPropertyFrame.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "QORUnicodeString.h"
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qortest/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Calls per timed batch: enough that reading the clock costs nothing
// against the batch.
constexpr int kBatch = 2000;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

template <typename Call>
double TimeBatch(Call& call, int calls) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  const Clock::time_point end = Clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// Allocations made by the subject's calls, per call.
struct Allocations {
  double host = 0.0;    // QORBaseUnknown::operator new
  double global = 0.0;  // the global operator new
};

template <typename Call>
Allocations CountAllocations(Call& call, int calls) {
  const long host = qorhost::fault::AllocationCount();
  const long global = qorbench::GlobalNewCount();
  for (int i = 0; i < calls; ++i) call();
  return {static_cast<double>(qorhost::fault::AllocationCount() - host) / calls,
          static_cast<double>(qorbench::GlobalNewCount() - global) / calls};
}

// Alternating batches of baseline and subject; the figures go out as
// counters. batch is the number of calls per timed batch; a target of 0 is
// none (a figure to report).
template <typename Baseline, typename Subject>
void MeasureRatio(benchmark::State& state, Baseline baseline, Subject subject, double target,
                  int batch = kBatch) {
  // Warm both up: descriptions, caches, branch predictors.
  TimeBatch(baseline, batch);
  TimeBatch(subject, batch);
  std::vector<double> baselineNs;
  std::vector<double> subjectNs;
  for (auto _ : state) {
    baselineNs.push_back(TimeBatch(baseline, batch));
    subjectNs.push_back(TimeBatch(subject, batch));
  }
  const Allocations allocations = CountAllocations(subject, batch);
  const double base = Median(baselineNs);
  const double ns = Median(subjectNs);
  const double ratio = base > 0.0 ? ns / base : 0.0;
  state.counters["ns"] = ns;
  state.counters["baseline_ns"] = base;
  state.counters["ratio"] = ratio;
  if (target > 0.0) {
    state.counters["target"] = target;
    state.counters["met"] = ratio <= target ? 1.0 : 0.0;
  }
  state.counters["host_allocs"] = allocations.host;
  state.counters["global_allocs"] = allocations.global;
}

// ---- The program's environment ---------------------------------------------

std::optional<qortest::TemporaryFolder> g_storeFolder;

// A fresh temporary user store, no administrator store, the module's
// registration entries run (its objects are linked into this program).
void SetUpHost() {
  g_storeFolder.emplace("qor-bench");
  qorhost::SetAdminSession(false);
  qorhost::settings::SetStorePaths({g_storeFolder->File("settings.sqlite"), ""});
  qorhost::RunStaticModules();
}

void TearDownHost() {
  qorhost::Shutdown();
  g_storeFolder.reset();
}

// The object behind a pointer becomes unknown to the optimiser, so a call
// through it stays a virtual call, as the host makes it.
template <typename T>
T* Opaque(T* pointer) {
  benchmark::DoNotOptimize(pointer);
  return pointer;
}

QORSysSettingRepository* Part() {
  QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(qorprt::kRepositoryName, 0);
  if (r == nullptr) std::abort();
  return r;
}

// ---- Class descriptions ----------------------------------------------------

std::atomic<QORMetaClass*> g_atomicDescription{nullptr};

// The same load behind a call that is never inlined: what any accessor
// reached through an exported function costs at the least.
__attribute__((noinline)) QORMetaClass* LoadBehindCall() {
  return g_atomicDescription.load(std::memory_order_acquire);
}

void BM_TieMetaObject_vs_AtomicLoad(benchmark::State& state) {
  g_atomicDescription.store(TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject(),
                            std::memory_order_release);
  MeasureRatio(
      state, [] { benchmark::DoNotOptimize(g_atomicDescription.load(std::memory_order_acquire)); },
      [] { benchmark::DoNotOptimize(TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject()); }, 1.2);
}
BENCHMARK(BM_TieMetaObject_vs_AtomicLoad);

void BM_TieMetaObject_vs_AtomicLoadBehindCall(benchmark::State& state) {
  g_atomicDescription.store(TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject(),
                            std::memory_order_release);
  MeasureRatio(
      state, [] { benchmark::DoNotOptimize(LoadBehindCall()); },
      [] { benchmark::DoNotOptimize(TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject()); }, 1.2);
}
BENCHMARK(BM_TieMetaObject_vs_AtomicLoadBehindCall);

// The description a page answers, through the virtual GetMetaObject.
void BM_PageGetMetaObject_vs_AtomicLoad(benchmark::State& state) {
  auto* window = new QORDlgWindow(nullptr, QORString("BenchWindow"), 0);
  auto* page = new QORPrtPropertyFrame(window, QORString("PartSettingsframe"));
  QORDialog* asDialog = Opaque(static_cast<QORDialog*>(page));
  g_atomicDescription.store(page->GetMetaObject(), std::memory_order_release);
  MeasureRatio(
      state, [] { benchmark::DoNotOptimize(g_atomicDescription.load(std::memory_order_acquire)); },
      [asDialog] { benchmark::DoNotOptimize(asDialog->GetMetaObject()); }, 1.2);
  window->Release();
}
BENCHMARK(BM_PageGetMetaObject_vs_AtomicLoad);

// ---- The editor's tie ------------------------------------------------------

// An editor and its tie as the options dialog holds them, with or without a
// built page.
struct EditorAndTie {
  explicit EditorAndTie(bool withPage) {
    prt_non_manifold_warning = 1;
    container = new QOREditorPage(nullptr, QORString("OptionsPage"), qorprt::kFrameStyle);
    editor = new QORPrtPropertyEditor;
    if (container == nullptr || editor == nullptr) std::abort();
    tie = static_cast<QORIUserSettings*>(editor->QueryInterface("QORIUserSettings"));
    if (tie == nullptr) std::abort();
    if (withPage) tie->BuildEditor(container);
    direct = Opaque(static_cast<QOREditor*>(editor));
    tie = Opaque(tie);
  }
  ~EditorAndTie() {
    tie->Release();
    editor->Release();
    container->Release();
    prt_non_manifold_warning = 0;
  }
  EditorAndTie(const EditorAndTie&) = delete;
  EditorAndTie& operator=(const EditorAndTie&) = delete;

  QOREditorPage* container = nullptr;
  QORPrtPropertyEditor* editor = nullptr;
  QOREditor* direct = nullptr;
  QORIUserSettings* tie = nullptr;
};

// The operation as the host uses it: the page shows the seven stored values.
void BM_TieSetUserSettingsValue_vs_Direct(benchmark::State& state) {
  const EditorAndTie e(true);
  QOREditor* direct = e.direct;
  QORIUserSettings* tie = e.tie;
  MeasureRatio(
      state, [direct] { direct->SetUserSettingsValue(nullptr); },
      [tie] { tie->SetUserSettingsValue(nullptr); }, 1.5, 200);
}
BENCHMARK(BM_TieSetUserSettingsValue_vs_Direct);

// The bare forwarding: an editor without a page, where the operation itself
// does nothing but test its page field.
void BM_TieSetUserSettingsValueNoPage_vs_Direct(benchmark::State& state) {
  const EditorAndTie e(false);
  QOREditor* direct = e.direct;
  QORIUserSettings* tie = e.tie;
  MeasureRatio(
      state, [direct] { direct->SetUserSettingsValue(nullptr); },
      [tie] { tie->SetUserSettingsValue(nullptr); }, 1.5);
}
BENCHMARK(BM_TieSetUserSettingsValueNoPage_vs_Direct);

// An operation the editor inherits from the host's editor.
void BM_TieCloseWindowFromEditor_vs_Direct(benchmark::State& state) {
  const EditorAndTie e(false);
  QOREditor* direct = e.direct;
  QORIUserSettings* tie = e.tie;
  MeasureRatio(
      state, [direct] { direct->CloseWindowFromEditor(); }, [tie] { tie->CloseWindowFromEditor(); },
      1.5);
}
BENCHMARK(BM_TieCloseWindowFromEditor_vs_Direct);

// A commit with nothing changed since the last save: the store is not touched.
void BM_TieCommitModification_vs_Direct(benchmark::State& state) {
  const EditorAndTie e(true);
  QOREditor* direct = e.direct;
  QORIUserSettings* tie = e.tie;
  direct->CommitModification(static_cast<QORSettingRepository*>(nullptr));
  MeasureRatio(
      state, [direct] { direct->CommitModification(static_cast<QORSettingRepository*>(nullptr)); },
      [tie] { tie->CommitModification(nullptr); }, 1.5);
}
BENCHMARK(BM_TieCommitModification_vs_Direct);

// ---- The factory's tie -----------------------------------------------------

void BM_FactoryTieHandlesEditor_vs_Direct(benchmark::State& state) {
  // As the host reaches the factory: through a manager the factory extends.
  QORBaseUnknown* manager = new QOREditorManager2;
  if (manager == nullptr) std::abort();
  auto* tie = static_cast<QORIPrtPropertyEditorFactory*>(
      manager->QueryInterface("QORIPrtPropertyEditorFactory"));
  if (tie == nullptr) std::abort();
  QORBaseUnknown* factoryObject = QORPrtPropertyEditorFactory::Create();
  if (factoryObject == nullptr) std::abort();
  auto* factory = Opaque(static_cast<QORPrtPropertyEditorFactory*>(factoryObject));
  tie = Opaque(tie);
  const QORUnicodeString name("QORPrtPropertyEditor");
  MeasureRatio(
      state, [factory, &name] { benchmark::DoNotOptimize(factory->HandlesEditor(name)); },
      [tie, &name] { benchmark::DoNotOptimize(tie->HandlesEditor(name)); }, 1.3);
  factoryObject->Release();
  tie->Release();
  manager->Release();
}
BENCHMARK(BM_FactoryTieHandlesEditor_vs_Direct);

// ---- OnOptionChanged -------------------------------------------------------

void BM_OnOptionChanged_vs_SevenWriteAttr(benchmark::State& state) {
  prt_non_manifold_warning = 1;
  auto* window = new QORDlgWindow(nullptr, QORString("BenchWindow"), 0);
  auto* page = new QORPrtPropertyFrame(window, QORString("PartSettingsframe"));
  if (window == nullptr || page == nullptr) std::abort();
  page->Build();
  page->LoadSettingValues();
  QORSysSettingRepository* part = Part();
  // The same keys and values the page writes, in its order.
  struct Write {
    const char* key;
    int value;
  };
  std::array<Write, qorprt::kOptionCount> writes{};
  std::size_t count = 0;
  for (qorprt::Option o : qorprt::kChangeOrder) {
    const qorprt::OptionEntry& entry = qorprt::EntryOf(o);
    QORDlgCheckButton* button = page->*entry.buttonMember;
    if (button == nullptr) std::abort();
    writes[count++] = {entry.key, qorprt::ValueFromState(button->GetState())};
  }
  if (count != 7) std::abort();
  QORPrtPropertyFrame* opaquePage = Opaque(page);
  MeasureRatio(
      state,
      [part, &writes] {
        for (Write w : writes) benchmark::DoNotOptimize(part->WriteAttr(w.key, &w.value, 1));
      },
      [opaquePage] { opaquePage->OnOptionChanged(nullptr, nullptr, nullptr); }, 3.0, 200);
  part->Release();
  window->Release();
  prt_non_manifold_warning = 0;
}
BENCHMARK(BM_OnOptionChanged_vs_SevenWriteAttr);

// ---- Build -----------------------------------------------------------------

// The page's 39 widgets constructed bare (same classes, parents and names),
// without attachments, associations or subscriptions.
void ConstructWidgetsBare(QORDialog* page) {
  std::array<QORDialog*, qorprt::kWidgetRowCount> made{};
  const QORSettingInfo record;
  for (std::size_t i = 0; i < qorprt::kWidgetRowCount; ++i) {
    const qorprt::WidgetRow& row = qorprt::kWidgetRows[i];
    QORDialog* parent =
        qorprt::kParentRows[i] == qorprt::kNoRow ? page : made[qorprt::kParentRows[i]];
    switch (row.widgetClass) {
      case qorprt::WidgetClass::Frame:
        made[i] = new QORDlgFrame(parent, QORString(row.name), row.style);
        break;
      case qorprt::WidgetClass::Label:
        made[i] = new QORDlgLabel(parent, QORString(row.name), row.style);
        break;
      case qorprt::WidgetClass::Separator:
        made[i] = new QORDlgSeparator(parent, QORString(row.name), row.style);
        break;
      case qorprt::WidgetClass::CheckButton:
        made[i] = new QORDlgCheckButton(parent, QORString(row.name), row.style);
        break;
      case qorprt::WidgetClass::Lock:
        made[i] = new QORDlgLock(parent, QORString(row.name), record, row.style);
        break;
    }
  }
}

// One page built in a window of its own, and the window destroyed with it;
// the baseline makes the same window, page object and widgets bare.
void BM_Build_vs_BareWidgets(benchmark::State& state) {
  prt_non_manifold_warning = 1;
  QORSysSettingRepository* part = Part();  // open, as it is while the dialog runs
  const auto build = [] {
    auto* window = new QORDlgWindow(nullptr, QORString("BenchWindow"), 0);
    auto* page = new QORPrtPropertyFrame(window, QORString("PartSettingsframe"));
    page->Build();
    window->Release();
  };
  const auto bare = [] {
    auto* window = new QORDlgWindow(nullptr, QORString("BenchWindow"), 0);
    auto* page = new QORPrtPropertyFrame(window, QORString("PartSettingsframe"));
    ConstructWidgetsBare(page);
    window->Release();
  };
  MeasureRatio(state, bare, build, 0.0, 20);  // figures only
  // Build's own share of the allocations: without the window and the page.
  auto* window = new QORDlgWindow(nullptr, QORString("BenchWindow"), 0);
  auto* page = new QORPrtPropertyFrame(window, QORString("PartSettingsframe"));
  const long hostBefore = qorhost::fault::AllocationCount();
  const long globalBefore = qorbench::GlobalNewCount();
  page->Build();
  state.counters["build_host_allocs"] =
      static_cast<double>(qorhost::fault::AllocationCount() - hostBefore);
  state.counters["build_global_allocs"] =
      static_cast<double>(qorbench::GlobalNewCount() - globalBefore);
  std::size_t widgets = 0;
  std::vector<const QORDialog*> pending(page->GetChildren().begin(), page->GetChildren().end());
  while (!pending.empty()) {
    const QORDialog* w = pending.back();
    pending.pop_back();
    ++widgets;
    pending.insert(pending.end(), w->GetChildren().begin(), w->GetChildren().end());
  }
  state.counters["widgets"] = static_cast<double>(widgets);
  window->Release();
  part->Release();
  prt_non_manifold_warning = 0;
}
BENCHMARK(BM_Build_vs_BareWidgets);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SetUpHost();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDownHost();
  return 0;
}
