// SPDX-License-Identifier: Apache-2.0
// The two readings of a settings schema behind ParseSchema, for the schema
// fuzz target, which holds them to the same result.
#pragma once

#include "qorhost/SettingsSchema.h"

#include <string>
#include <string_view>

namespace qorhost::settings::detail {

// Reads a sound schema in one pass of the parser, without building the
// document. Returns false, leaving *schema unchanged, for anything it does
// not take: every fault, and also a member named twice (which the full
// reading accepts: the last value counts). Whatever it reads, the full
// reading reads to the same schema.
bool ReadSchemaInOnePass(std::string_view content, SettingsSchema* schema);

// The full reading: the document, then its members. On a fault returns false
// and sets *error (when not null) to one sentence naming file.
bool ReadSchemaDocument(std::string_view content, std::string_view file, SettingsSchema* schema,
                        std::string* error);

}  // namespace qorhost::settings::detail
