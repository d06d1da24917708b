// SPDX-License-Identifier: Apache-2.0
// A shared library that is not a module: no declaration, no marker.
extern "C" __attribute__((visibility("default"))) int QORNotAModuleAnswer() { return 42; }
