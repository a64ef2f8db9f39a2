// The commands that reach outside the engine: fileDownload (HTTP GET into a string variable),
// shellExecute (a URL, document or program, never through a shell), setClipboard,
// isNetworkAlive, and the environment queries getWin64, getCurrentDirectory,
// getExecutableDirectory, getEditorName and getEditorPath. One family of the command table;
// main thread (fileDownload blocks it for the transfer, bounded by its time-outs).
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::plugin {

std::span<const script::CommandRow> outsideCommands();

}  // namespace tsumugi::plugin
