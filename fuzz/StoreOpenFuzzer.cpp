// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for opening a settings store made of arbitrary bytes, as
// the repository opens the user's store: the bytes are the store's file. A
// load, whole or of one key, either reads only valid settings, or reports
// the file corrupt (then it is moved aside to a backup that keeps the
// bytes, never over another file) or failed with a cause. A file whose whole
// load finds it corrupt while a read of one key does not is never written
// by a save. After a load that succeeds, a save that reports success is
// read back as saved, by the key and whole, every other row kept. Nothing crashes, hangs, leaks
// or reads out of bounds.
#include "Diagnostics.h"
#include "Store.h"
#include "qortest/TemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;
namespace store = qorhost::settings::detail;

constexpr std::string_view kRepository = "Part";
constexpr const char* kKey = "PRT_Settings_Thread";

std::string g_dir;  // a temporary folder for the input's store, removed at exit

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, int> ValuesOf(const store::LoadOutcome& loaded) {
  std::map<std::string, int> values;
  for (const auto& [key, value] : loaded.values) values[key] = value;
  return values;
}

std::optional<int> ValueOf(const store::LoadOutcome& loaded, const std::string& key) {
  const std::map<std::string, int> values = ValuesOf(loaded);
  const auto it = values.find(key);
  return it == values.end() ? std::nullopt : std::optional<int>(it->second);
}

// What a read of the key alone gives: that key, or nothing.
store::LoadOutcome ReadKey(const std::string& path) {
  store::StoreConnection connection(path, std::string(kRepository), true, 0);
  return connection.LoadKeys(true, {kKey});
}

void CheckValidSettings(const store::LoadOutcome& loaded) {
  for (const auto& [key, value] : loaded.values) {
    Check(store::IsValidName(key.c_str(), store::kMaxKey));
  }
  for (const std::string& key : loaded.locks)
    Check(store::IsValidName(key.c_str(), store::kMaxKey));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Memory-backed when the machine has it: every input is a file.
  std::error_code error;
  const fs::path base =
      fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  static const qortest::TemporaryFolder folder("qor-store-fuzz", base);
  g_dir = folder.Path().string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = g_dir + "/settings.sqlite";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out));
  }

  const store::LoadOutcome point = ReadKey(path);
  Check(point.status != store::StoreStatus::Missing);
  if (point.status == store::StoreStatus::Ok) {
    CheckValidSettings(point);
    Check(point.values.size() <= 1 && point.locks.size() <= 1);
    for (const auto& [key, value] : point.values) Check(key == kKey);
    for (const std::string& key : point.locks) Check(key == kKey);
  } else {
    Check(!point.cause.empty());
    Check(point.values.empty() && point.locks.empty());
  }

  const store::LoadOutcome loaded = store::LoadStore(path, kRepository, true, true, 0);
  switch (loaded.status) {
    case store::StoreStatus::Missing:
      Check(false);  // the file is there
      break;
    case store::StoreStatus::Corrupt: {
      Check(!loaded.cause.empty());
      Check(loaded.values.empty() && loaded.locks.empty());
      // Damage a read of one key does not see: a repository opened so may
      // save, and the save must find it before it writes.
      if (point.status == store::StoreStatus::Ok) {
        const std::vector<store::StoreChange> change = {{kKey, 1, false}};
        const store::SaveOutcome saved = store::SaveStore(path, kRepository, change, false, true, 0,
                                                          store::StoreModes{0600, 0700});
        Check(saved.status != store::StoreStatus::Ok);
      }
      const store::MoveOutcome moved = store::MoveAside(path, loaded.file);
      Check(moved.status == store::MoveStatus::Moved);
      Check(!fs::exists(path));
      Check(ReadAll(moved.backup) == bytes);
      break;
    }
    case store::StoreStatus::Failed:
      Check(!loaded.cause.empty());
      Check(loaded.result != QOR_S_OK);
      break;
    case store::StoreStatus::Ok: {
      CheckValidSettings(loaded);
      const std::vector<store::StoreChange> change = {{kKey, 1, false}};
      const store::SaveOutcome saved = store::SaveStore(path, kRepository, change, false, true, 0,
                                                        store::StoreModes{0600, 0700});
      if (saved.status != store::StoreStatus::Ok) {
        Check(!saved.cause.empty());
        break;
      }
      // What was there stays, and the change is there, read whole or by key.
      const store::LoadOutcome again = store::LoadStore(path, kRepository, true, true, 0);
      Check(again.status == store::StoreStatus::Ok);
      CheckValidSettings(again);
      std::map<std::string, int> expected = ValuesOf(loaded);
      expected[kKey] = 1;
      Check(ValuesOf(again) == expected);
      const store::LoadOutcome key = ReadKey(path);
      Check(key.status == store::StoreStatus::Ok);
      Check(ValueOf(key, kKey) == 1);
      break;
    }
  }

  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(g_dir, ignored)) {
    fs::remove(entry.path(), ignored);
  }
  return 0;
}
