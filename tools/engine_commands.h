// The tool commands that need more of the engine than its data libraries: `commands` (the whole
// command table, and with it the window, GL and sound code), `tone` and `new` (the Vorbis
// encoder).
// They run in tsumugi-tool-engine, a second program installed beside tsumugi-tool, so that
// every other command starts without loading those libraries; tsumugi-tool lists them and
// hands them over with their arguments. Single-threaded.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tool_command.h"

namespace tsumugi::tool {

inline constexpr std::string_view kToneSummary =
    "write a generated test tone (Ogg Vorbis with loop tags, or WAVE)";
inline constexpr std::string_view kCommandsSummary =
    "list every script command: family, signature, languages";
inline constexpr std::string_view kNewSummary =
    "make a new game that runs at once, with a Makefile to pack it";

// Rows for tsumugi-tool's list: the name and summary, and a run that replaces this process with
// tsumugi-tool-engine running the same command (help included).
std::span<const ToolCommand> toneForwarding();
std::span<const ToolCommand> commandsForwarding();
std::span<const ToolCommand> newGameForwarding();

}  // namespace tsumugi::tool
