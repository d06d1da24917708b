// SPDX-License-Identifier: Apache-2.0
// Writes the settings schema of the page's repository from the page's own
// catalogue, at build time: the one table of the options, read by the host
// (see the host's SettingsSchema.h for the format).
//
//   qor-settings-schema-generator OUTPUT
//
// Exit status 0 when OUTPUT was written, 1 otherwise.
#include "PrtSettingsCatalogue.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using nlohmann::ordered_json;

ordered_json NameOrNull(const char* name) {
  return name != nullptr ? ordered_json(name) : ordered_json(nullptr);
}

ordered_json KeyOf(const qorprt::OptionEntry& e) {
  // What the load rule makes of the not-set value is what the option shows
  // with nothing stored.
  const bool shownOn =
      qorprt::StateFromValue(e.loadRule, qorprt::kValueNotSet) == qorprt::kStateChecked;
  ordered_json key;
  key["key"] = e.key;
  key["button"] = e.checkButton;
  key["kind"] = "on-off";
  key["values"] = {{"on", qorprt::kValueOn}, {"off", qorprt::kValueOff}};
  key["loadRule"] = e.loadRule == qorprt::LoadRule::EqualsOne ? "equals-one" : "non-zero";
  key["shownWhenNotSet"] = shownOn ? "on" : "off";
  key["reset"] = e.inResetList;
  key["needsHostConstant"] = e.needsHostConstant;
  key["widgets"] = {{"titleFrame", NameOrNull(e.titleFrame)},
                    {"headingLabel", NameOrNull(e.headingLabel)},
                    {"separator", NameOrNull(e.separator)},
                    {"optionFrame", e.optionFrame},
                    {"lock", e.lock}};
  return key;
}

ordered_json Schema() {
  ordered_json doc;
  doc["format"] = 1;
  doc["repository"] = qorprt::kRepositoryName;
  // What the options dialog loads and asks for to show the page.
  doc["module"] = "QORPartDesignSettings";
  doc["editor"] = "QORPrtPropertyEditor";
  doc["page"] = qorprt::kPageName;
  doc["resourceFile"] = qorprt::kResourceFile;
  doc["hostConstant"] = qorprt::kHostConstantName;
  doc["notSetValue"] = qorprt::kValueNotSet;
  doc["keys"] = ordered_json::array();
  // kOptions is in page order.
  for (const qorprt::OptionEntry& e : qorprt::kOptions) doc["keys"].push_back(KeyOf(e));
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    static_cast<void>(std::fputs("usage: qor-settings-schema-generator OUTPUT\n", stderr));
    return 1;
  }
  try {
    const std::string text = Schema().dump(2) + "\n";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      static_cast<void>(
          std::fprintf(stderr, "qor-settings-schema-generator: cannot write %s\n", argv[1]));
      return 1;
    }
  } catch (const std::exception& e) {
    static_cast<void>(std::fprintf(stderr, "qor-settings-schema-generator: %s\n", e.what()));
    return 1;
  }
  return 0;
}
