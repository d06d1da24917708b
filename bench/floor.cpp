// SPDX-License-Identifier: Apache-2.0
// The floor of the whole-program figures: what any program of qor-options'
// make (C++, SQLite, the host library) pays for a command's store work, and
// nothing more. It is linked against the host library, which is loaded and
// relocated at start as qor-options' is, but never called; it talks to the
// store through SQLite alone, with SQLite's defaults (rollback journal, its
// default syncs).
//
//   qor_bench_floor read STORE REPOSITORY
//       prints every row of the repository as "name=value", read as
//       qor-options reads it: one range of the primary key, in one read
//       transaction, read-only;
//   qor_bench_floor set STORE REPOSITORY NAME VALUE
//       writes one row in one immediate transaction, as a save of one
//       changed key does.
//
// Exit status: 0 done, 1 SQLite failed, 2 misuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FloorWork.h"

// A symbol of the host library, taken by address only: it keeps the library
// among the program's needed libraries (so the dynamic loader maps and
// relocates it) without a call into it.
#include "qorhost/Host.h"

namespace {

// The host library's address in a variable the compiler must keep.
void (*volatile g_hostLibrary)() = &qorhost::Shutdown;

constexpr const char* kProgram = "qor_bench_floor";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    return floorwork::Read(kProgram, argv[2], argv[3]);
  }
  if (argc == 6 && std::strcmp(argv[1], "set") == 0) {
    char* end = nullptr;
    const long value = std::strtol(argv[5], &end, 10);
    if (*argv[5] != '\0' && *end == '\0') {
      return floorwork::Set(kProgram, argv[2], argv[3], argv[4], int(value));
    }
  }
  std::fprintf(stderr,
               "usage: qor_bench_floor read STORE REPOSITORY\n"
               "       qor_bench_floor set STORE REPOSITORY NAME VALUE\n");
  return 2;
}
