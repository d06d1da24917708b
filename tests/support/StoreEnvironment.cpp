// SPDX-License-Identifier: Apache-2.0
#include "qortest/StoreEnvironment.h"

#include "qorhost/Fault.h"
#include "qorhost/Host.h"

#include <utility>

namespace qortest {

StoreEnvironment::StoreEnvironment(std::string prefix, StoreFiles files)
    : m_prefix(std::move(prefix)), m_files(std::move(files)) {}

void StoreEnvironment::SetUp() {
  // The folder is made here and not in the constructor, so registering the environment writes
  // nothing to disk.
  m_stores.emplace(m_prefix, m_files);
  m_stores->Export();
}

void StoreEnvironment::TearDown() {
  // Faults are disarmed first, so that none left armed by a test is active during the shutdown.
  // The host shuts down while the stores' folder still exists; only then is the folder removed.
  qorhost::fault::Reset();
  qorhost::Shutdown();
  m_stores.reset();
}

namespace {

class HostEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    qorhost::fault::Reset();
    qorhost::Shutdown();
  }
};

}  // namespace

::testing::Environment* AddHostEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new HostEnvironment);
}

StoreEnvironment* AddStoreEnvironment(std::string prefix, StoreFiles files) {
  auto* environment = new StoreEnvironment(std::move(prefix), std::move(files));
  ::testing::AddGlobalTestEnvironment(environment);
  return environment;
}

}  // namespace qortest
