// SPDX-License-Identifier: Apache-2.0
#include "QORPrtPropertyEditorAdapter.h"

#include "PrtSettingsCatalogue.h"
#include "QOREditorPage.h"
#include "QORPrtPropertyFrame.h"
#include "QORString.h"
#include "QORSysSettingRepository.h"

#include <array>

QORPrtPropertyEditorAdapter::QORPrtPropertyEditorAdapter()
    : QOREditor(), _pRepository(nullptr), _pFrame(nullptr) {
  const QORString name(qorprt::kRepositoryName);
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
  _pFrame = new QORPrtPropertyFrame(page, QORString(qorprt::kPageName));
  if (_pFrame != nullptr) _pFrame->Build();
}

void QORPrtPropertyEditorAdapter::SetUserSettingsValue(QORSettingRepository* /*repository*/) {
  if (_pFrame != nullptr) _pFrame->LoadSettingValues();
}

void QORPrtPropertyEditorAdapter::ResetUserSettingsValue() {
  if (_pRepository == nullptr) return;
  // The page's catalogue keeps the reset list (six keys, never the
  // non-manifold warning). The repository's signature takes char**; it only
  // reads the keys.
  const std::array<const char*, qorprt::kResetKeyCount>& resetKeys = qorprt::ResetKeys();
  std::array<char*, qorprt::kResetKeyCount> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = const_cast<char*>(resetKeys[i]);
  _pRepository->ResetToAdminValues(keys.data(), static_cast<int>(keys.size()));
}

void QORPrtPropertyEditorAdapter::CommitModification(QORSettingRepository* /*repository*/) {
  if (_pRepository != nullptr) _pRepository->SaveRepository(nullptr);
}

void QORPrtPropertyEditorAdapter::CancelModification(QORSettingRepository* /*repository*/) {
  if (_pRepository == nullptr) return;
  _pRepository->Rollback();
  _pRepository->Commit(0);
}
