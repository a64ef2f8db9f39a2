// Scripted input (`--input FILE`) and recording (`--record FILE`) for a run. A loaded script is
// delivered through the platform pump as the messages its events stand for, each when the
// engine clock reaches its time since the session started, so it takes the same path as real
// input. A recording writes every real input message in the same format. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tsumugi::host {

// Reads and installs an input script; the error names the malformed line.
Result<void> startInputScript(const std::filesystem::path& path);
// Opens a recording (the file is replaced).
Result<void> startRecording(const std::filesystem::path& path);
// Scripted events not yet delivered.
size_t pendingScriptedEvents();
// Whether a scripted `dialog` event still to come names one of these labels.
bool scriptedPressPending(const std::vector<std::string>& labels);
void stopInputSession();

}  // namespace tsumugi::host
