// SPDX-License-Identifier: Apache-2.0
// Reading the host's in-memory trace in tests (docs/trace-format.md): the
// entries as calls, filtered and named, and a call-by-call comparison that
// names the first place two sequences part.
//
// Thread rule: one thread.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace qortest {

// One traced call: its name, self (null when absent) and arguments.
struct Call {
  std::string call;
  nlohmann::json self;
  nlohmann::json args;
};

// The entries recorded since the trace started in memory (or the last
// take), as calls.
std::vector<Call> TakeCalls();

// The calls whose name starts with one of the prefixes, as "name" or, with
// withFirstArgument and a string first argument, "name:arg0".
std::vector<std::string> Names(const std::vector<Call>& calls,
                               const std::vector<std::string>& prefixes,
                               bool withFirstArgument = false);

// How many calls are named name.
int Count(const std::vector<Call>& calls, const std::string& name);

// The name of every entry, in order.
std::vector<std::string> CallNames(const std::vector<nlohmann::json>& entries);

// The entries whose call is in calls, reduced to call, self and args.
std::vector<nlohmann::json> Calls(const std::vector<nlohmann::json>& entries,
                                  const std::set<std::string>& calls);

// An expected entry as Calls reduces one (no self when self is null).
nlohmann::json ExpectedCall(const std::string& call, const nlohmann::json& self,
                            nlohmann::json args);

// Compares call by call, so a failure names the first place the orders part.
void ExpectSameCalls(const std::vector<nlohmann::json>& actual,
                     const std::vector<nlohmann::json>& expected);

}  // namespace qortest
