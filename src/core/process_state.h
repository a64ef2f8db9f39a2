// Process-wide state that every part of the engine reads: the stop request, the interface
// language, the one message record every pump fills, the start time, the game folder and the
// arguments the scripts see. Main thread only; resetProcessState() returns it to its start
// state for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace tsumugi::core {

// Nonzero: the engine must stop. Set by WM_QUIT, the main window's destruction, a failed
// `screen` and failed start-up; an unrecoverable device error increments it. Never cleared.
extern int quitRequest;

// 1: the native interface texts and script set; 0: English ("LC=0" on the command line).
extern int nativeLanguage;

// The one message record; every pump reads and writes it.
extern platform::Message currentMessage;

// timeGetTime when the start script began.
extern uint32_t startTick;

// The game folder: archives, script archives and loose files are found here.
extern std::filesystem::path programFolder;

// The game's title string (engine text): the window's game name and the base of the
// script-archive key.
extern std::string gameTitle;

// The list served to scripts by getArg: argument 0 is the program, then the game arguments.
extern std::vector<std::string> gameArguments;

// Set when start-up failed, so the process exits non-zero.
extern bool startupFailed;

// The process's exit code: WM_QUIT's code when a quit message was seen, 1 after a failed
// start-up, else 0.
int exitCode();
// Records a WM_QUIT's exit code; pumps call this when they see one.
void noteQuitMessage(const platform::Message& message);

void resetProcessState();

}  // namespace tsumugi::core
