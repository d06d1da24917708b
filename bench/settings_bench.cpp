// SPDX-License-Identifier: Apache-2.0
// Costs of the settings repository as it grows: reading and writing one key,
// saving one changed key, and opening a repository of many keys.
#include "QORSysSettingRepository.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qortest/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string g_root;  // a temporary folder holding one store per size

std::string KeyName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "PRT_Settings_Key_%06d", i);
  return name;
}

// Opens, from a fresh start, a "Part" repository read from a store holding
// keys keys (made the first time a size is asked for).
QORSysSettingRepository& OpenWithKeys(int keys) {
  const std::string path = g_root + "/" + std::to_string(keys) + ".sqlite";
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths({path, ""});
  QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository("Part", 0);
  if (repository == nullptr) std::abort();
  if (!fs::exists(path)) {
    for (int i = 0; i < keys; ++i) {
      int value = i % 2;
      repository->WriteAttr(KeyName(i).c_str(), &value, 1);
    }
    if (repository->SaveRepository(nullptr) != QOR_S_OK) std::abort();
    return OpenWithKeys(keys);
  }
  return *repository;
}

void BM_WriteAttr(benchmark::State& state) {
  QORSysSettingRepository& repository = OpenWithKeys(static_cast<int>(state.range(0)));
  const std::string key = KeyName(static_cast<int>(state.range(0)) / 2);
  int value = 0;
  for (auto _ : state) {
    value ^= 1;
    benchmark::DoNotOptimize(repository.WriteAttr(key.c_str(), &value, 1));
  }
}
BENCHMARK(BM_WriteAttr)->Arg(10)->Arg(100000);

void BM_ReadAttr(benchmark::State& state) {
  QORSysSettingRepository& repository = OpenWithKeys(static_cast<int>(state.range(0)));
  const std::string key = KeyName(static_cast<int>(state.range(0)) / 2);
  for (auto _ : state) {
    int value = -2;
    benchmark::DoNotOptimize(repository.ReadAttr(key.c_str(), &value, 1));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadAttr)->Arg(10)->Arg(100000);

void BM_SaveOneChangedKey(benchmark::State& state) {
  QORSysSettingRepository& repository = OpenWithKeys(static_cast<int>(state.range(0)));
  const std::string key = KeyName(static_cast<int>(state.range(0)) / 2);
  int value = 0;
  repository.ReadAttr(key.c_str(), &value, 1);  // an earlier run may have changed it
  for (auto _ : state) {
    value ^= 1;
    repository.WriteAttr(key.c_str(), &value, 1);
    if (repository.SaveRepository(nullptr) != QOR_S_OK) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveOneChangedKey)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_OpenRepository(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  OpenWithKeys(keys);
  for (auto _ : state) {
    qorhost::settings::DropAllRepositories();
    benchmark::DoNotOptimize(QORSysSettingRepository::GetRepository("Part", 0));
  }
  state.SetComplexityN(keys);
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_OpenRepository)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  const qortest::TemporaryFolder folder("qor-bench-settings");
  g_root = folder.Path().string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qorhost::Shutdown();
  return 0;
}
