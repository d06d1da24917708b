// SPDX-License-Identifier: Apache-2.0
// One set of temporary stores for a whole test program, as a GoogleTest
// environment: made and exported (TemporaryStores::Export) before the first
// test, and at the end the host gives back everything it keeps, so that
// LeakSanitizer sees only what the tests themselves lose.
//
//   const auto* const g_stores = qortest::AddStoreEnvironment("qor-page-test");
//
// AddHostEnvironment does the end alone, for programs that open no store.
//
// Thread rule: one thread.
#pragma once

#include "qortest/TemporaryStores.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qortest {

class StoreEnvironment : public ::testing::Environment {
 public:
  explicit StoreEnvironment(std::string prefix, StoreFiles files = {});
  // Makes the stores' folder and exports it.
  void SetUp() override;
  // Disarms fault injection, shuts the host down, removes the folder.
  void TearDown() override;
  // The stores; only between SetUp and TearDown.
  const TemporaryStores& Stores() const { return m_stores.value(); }

 private:
  std::string m_prefix;
  StoreFiles m_files;
  std::optional<TemporaryStores> m_stores;
};

// Registers a StoreEnvironment with GoogleTest, which owns it.
StoreEnvironment* AddStoreEnvironment(std::string prefix, StoreFiles files = {});

// For a test program that opens no store: at the end the host gives back
// everything it keeps (fault injection disarmed, qorhost::Shutdown).
::testing::Environment* AddHostEnvironment();

}  // namespace qortest
