// SPDX-License-Identifier: Apache-2.0
// The sanitizers' suppressions of every Qt test program (see
// kQtTsanSuppressions and kQtLsanSuppressions).
#include "QtTestSupport.h"

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return qttest::kQtTsanSuppressions; }
#endif
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return qttest::kQtLsanSuppressions; }
#endif
