#include "QORPrtPropertyEditorAdapter.h"

#include "QOREditorPage.h"
#include "QORPrtPropertyFrame.h"
#include "QORString.h"
#include "QORSysSettingRepository.h"

#include <iterator>

namespace {

// The settings that a reset gives back to the administrator, in the order the
// repository receives them. The non-manifold warning is never among them,
// whether or not the page shows that option.
const char* const kResetKeys[] = {
    "PRT_Settings_Thread",
    "PRT_Settings_Thread_Standard",
    "PRT_Settings_Technological_Result_Parms",
    "PRT_Settings_SurfaceBased_Color",
    "PRT_Settings_Surface_IWO",
    "PRT_Settings_Vid_Panel",
};
constexpr int kResetKeyCount = static_cast<int>(std::size(kResetKeys));
static_assert(kResetKeyCount == 6);

}  // namespace

QORPrtPropertyEditorAdapter::QORPrtPropertyEditorAdapter()
    : QOREditor(), _pRepository(nullptr), _pFrame(nullptr) {
  const QORString name("Part");
  _pRepository = QORSysSettingRepository::GetRepository(name, 0);
}

QORPrtPropertyEditorAdapter::~QORPrtPropertyEditorAdapter() {
  // The page belongs to its container's dialog tree.
  _pFrame = nullptr;
  if (_pRepository != nullptr) _pRepository->Release();
  _pRepository = nullptr;
}

void QORPrtPropertyEditorAdapter::BuildEditor(QOREditorPage* page) {
  if (page == nullptr) return;
  // operator new yields null rather than throwing: the new-expression then
  // constructs nothing. If the constructor throws, the storage goes back
  // through QORBaseUnknown::operator delete and the page field keeps what it
  // held, since the assignment never happens.
  _pFrame = new QORPrtPropertyFrame(page, QORString("PartSettingsframe"));
  if (_pFrame != nullptr) _pFrame->Build();
}

void QORPrtPropertyEditorAdapter::SetUserSettingsValue(QORSettingRepository* /*repository*/) {
  if (_pFrame != nullptr) _pFrame->LoadSettingValues();
}

void QORPrtPropertyEditorAdapter::ResetUserSettingsValue() {
  if (_pRepository == nullptr) return;
  // The repository's signature takes char**; it only reads the keys.
  char* keys[kResetKeyCount];
  for (int i = 0; i < kResetKeyCount; ++i) keys[i] = const_cast<char*>(kResetKeys[i]);
  _pRepository->ResetToAdminValues(keys, kResetKeyCount);
}

void QORPrtPropertyEditorAdapter::CommitModification(QORSettingRepository* /*repository*/) {
  if (_pRepository != nullptr) _pRepository->SaveRepository(nullptr);
}

void QORPrtPropertyEditorAdapter::CancelModification(QORSettingRepository* /*repository*/) {
  if (_pRepository == nullptr) return;
  _pRepository->Rollback();
  _pRepository->Commit(0);
}
