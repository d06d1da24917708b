// SPDX-License-Identifier: Apache-2.0
#include "qortest/TraceCalls.h"

#include "qorhost/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qortest {

using nlohmann::json;

// Empties the host's trace, so a second call returns only what was recorded in between. Missing
// fields get defaults: "" for call, null for self and an empty array for args.
std::vector<Call> TakeCalls() {
  std::vector<Call> out;
  for (auto& e : qorhost::trace::TakeEntries()) {
    out.push_back({e.value("call", std::string()), e.contains("self") ? e["self"] : nullptr,
                   e.contains("args") ? e["args"] : json::array()});
  }
  return out;
}

std::vector<std::string> Names(const std::vector<Call>& calls,
                               const std::vector<std::string>& prefixes, bool withFirstArgument) {
  std::vector<std::string> out;
  for (const Call& c : calls) {
    for (const std::string& p : prefixes) {
      // rfind with position 0 can match only at the start, which makes this a prefix test; an
      // empty prefix matches every call.
      if (c.call.rfind(p, 0) != 0) continue;
      std::string name = c.call;
      if (withFirstArgument && c.args.is_array() && !c.args.empty() && c.args[0].is_string()) {
        // The call "A::Read" with the arguments ["Depth", 1] becomes "A::Read:Depth".
        name += ":" + c.args[0].get<std::string>();
      }
      out.push_back(name);
      // A call that matches several prefixes is listed once.
      break;
    }
  }
  return out;
}

int Count(const std::vector<Call>& calls, const std::string& name) {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.call == name; }));
}

std::vector<std::string> CallNames(const std::vector<json>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  // Each entry must have a string call, as operator[] on a const object does not check for a
  // missing key.
  for (const auto& e : entries) out.push_back(e["call"].get<std::string>());
  return out;
}

std::vector<json> Calls(const std::vector<json>& entries, const std::set<std::string>& calls) {
  std::vector<json> out;
  for (const json& e : entries) {
    if (calls.count(e.at("call").get<std::string>()) == 0) continue;
    // Other fields of the entry are dropped, so that the result can equal one built by
    // ExpectedCall. An entry without args makes at throw.
    json reduced = {{"call", e.at("call")}, {"args", e.at("args")}};
    if (e.contains("self")) reduced["self"] = e.at("self");
    out.push_back(std::move(reduced));
  }
  return out;
}

json ExpectedCall(const std::string& call, const json& self, json args) {
  json c = {{"call", call}, {"args", std::move(args)}};
  // A null self is left out rather than stored, because an object with a null self differs from
  // one without the key.
  if (!self.is_null()) c["self"] = self;
  return c;
}

void ExpectSameCalls(const std::vector<json>& actual, const std::vector<json>& expected) {
  // Only the common length is compared one by one; a difference in length is left to the check at
  // the end.
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "call " << i << " differs:\n  actual   " << actual[i].dump()
                    << "\n  expected " << expected[i].dump();
      // One difference usually shifts all later calls, so only the first is reported.
      return;
    }
  }
  // Reached only when the common part is equal. With 3 actual and 2 expected calls n is 2, and
  // actual[2] is shown as the first extra call.
  EXPECT_EQ(actual.size(), expected.size()) << "first extra call: "
                                            << (actual.size() > n     ? actual[n].dump()
                                                : expected.size() > n ? expected[n].dump()
                                                                      : "");
}

}  // namespace qortest
