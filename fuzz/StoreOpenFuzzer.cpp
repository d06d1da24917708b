// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for opening a settings store made of arbitrary bytes, as
// the repository opens the user's store: the bytes are the store's file. A
// read gives only valid settings, or reports the file corrupt or failed
// with a cause; neither a read nor the full check changes the file. A
// corrupt file is moved aside by a save to a backup that keeps the bytes,
// never over another file. On a file the full check finds sound, a save
// that reports success is read back as saved, every other row kept. Nothing
// crashes, hangs, leaks or reads out of bounds.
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

  store::StoreConnection connection(path, std::string(kRepository), true, 0);
  const store::LoadOutcome loaded = connection.Load(true);
  const store::CheckOutcome check = store::CheckStore(path, 0);
  Check(ReadAll(path) == bytes);
  CheckValidSettings(loaded);
  switch (loaded.status) {
    case store::StoreStatus::Missing:
      Check(false);  // the file is there
      break;
    case store::StoreStatus::Corrupt: {
      Check(!loaded.cause.empty());
      Check(check.status != store::StoreStatus::Ok);
      const store::MoveOutcome moved = connection.MoveAside();
      Check(moved.status == store::MoveStatus::Moved);
      Check(!fs::exists(path));
      Check(ReadAll(moved.backup) == bytes);
      break;
    }
    case store::StoreStatus::Failed:
      Check(!loaded.cause.empty());
      Check(loaded.result != QOR_S_OK);
      Check(loaded.values.empty() && loaded.locks.empty());
      break;
    case store::StoreStatus::Ok: {
      const std::vector<store::StoreChange> change = {{kKey, 1, false}};
      const store::SaveOutcome saved =
          connection.Save(change, false, store::StoreModes{0600, 0700});
      if (saved.status != store::StoreStatus::Ok) {
        Check(!saved.cause.empty());
        break;
      }
      const store::LoadOutcome again =
          store::StoreConnection(path, std::string(kRepository), true, 0).Load(true);
      CheckValidSettings(again);
      // What SQLite does not see while it reads or writes, a save may not
      // undo; on a sound file, what was there stays and the change is there.
      if (check.status != store::StoreStatus::Ok) break;
      Check(again.status == store::StoreStatus::Ok);
      std::map<std::string, int> expected = ValuesOf(loaded);
      expected[kKey] = 1;
      Check(ValuesOf(again) == expected);
      break;
    }
  }

  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(g_dir, ignored)) {
    fs::remove(entry.path(), ignored);
  }
  return 0;
}
