// SPDX-License-Identifier: Apache-2.0
// Whether a page's settings schema describes the page its module built.
//
// The program learns a page's keys, buttons and values from the schema it
// finds on the resource path, but the page itself decides what it reads,
// writes and locks. A schema that says otherwise (a key renamed, two keys
// swapped, a value or a load rule changed, whether by mistake or to make
// the program misreport a lock) would have the program click one option
// and report another. So every session checks, before any click, the
// schema against what the module built: each option's check button and
// its lock, the key and repository the page bound that lock to, that no
// check button or lock of the page goes unnamed, the resource file, and
// what each option shows for the value the page read; and a command that
// clicks checks, before OK, that what the page wrote reads as the schema
// says.
//
// Thread rule: the dialog's thread.
#pragma once

#include "qorhost/SettingsPages.h"

#include <string>

class QORDialog;

namespace qoroptions {

// Throws SessionError, one sentence naming the schema's file, when the
// schema of page does not describe built, the page its editor built.
void CheckSchemaDescribesPage(const qorhost::pages::SettingsPage& page, const QORDialog& built);

// The sentence for a schema that does not describe its page: "the settings
// schema 'FILE' does not describe the page ...: what; nothing was saved".
std::string SchemaMismatch(const qorhost::pages::SettingsPage& page, const std::string& what);

}  // namespace qoroptions
