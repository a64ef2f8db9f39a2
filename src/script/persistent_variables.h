// The named variables that outlive a run: "s_" variables in the settings file and "g_" variables
// in save snapshots, both as "Integer" and "String" lines whose items are "name=value" and
// "name='value'". The item form and its reading are shared by the settings file and the
// variables' snapshot part below, which the app layer calls in its snapshot order.
// Main thread (they read and write the variable store).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "script/variables.h"

namespace tsumugi::script {

// "name=value" and "name='value'" (the apostrophes are not escaped).
std::string integerItem(std::string_view name, int32_t value);
std::string stringItem(std::string_view name, std::string_view value);

// One item read back: the variable is declared in the store (an existing one keeps its place)
// and set when the item has a value; a name alone only declares. False, with the store
// unchanged, for a damaged item: a value without a name, or an integer value that is not a
// 32-bit decimal number. A string value loses one pair of outer apostrophes or double quotes.
bool restoreIntegerItem(std::string_view item, VariableStore& variables);
bool restoreStringItem(std::string_view item, VariableStore& variables);

// The snapshot part of the "g_" variables: the "Integer" and "String" lines. A restore assigns
// every saved variable and leaves the others as they are; an item that does not name a "g_"
// variable, or is damaged, is noted and skipped.
void writeVariables(core::SnapshotWriter& out);
void restoreVariables(const core::Snapshot& in, core::RestoreContext& context);

}  // namespace tsumugi::script
