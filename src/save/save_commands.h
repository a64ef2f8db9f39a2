// The save commands: taking, writing, reading and restoring snapshots in numbered slot files
// in the save folder (makeSave, saveSave, loadSave, existSave, deleteSave, getSaveTime,
// getSaveNew, the comment, the protect flags), pushing snapshots and going back to them
// (pushSave, popSave, setSaveFlag), and fileJump, which fast-forwards to a script line.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "script/command_registry.h"

namespace tsumugi::save {

// The slot's file in the save folder.
std::filesystem::path slotPath(int64_t slot, bool compressed);

// The save family of the command table.
std::span<const script::CommandRow> saveCommands();

}  // namespace tsumugi::save
