// How failures and questions reach the player: the error box (also appended to the log
// "Information.txt"), the console lines, the question and information boxes, and the text
// that puts a message in its script position. Commands and plugins call errorc/errord; the
// interpreter and the Lua/Squirrel hosts tell this module where the script is.
// Texts are engine text (double-byte code page); they are converted to UTF-8 only when shown
// or logged. Main thread, though worker threads may raise error boxes.
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "platform/message_box.h"

namespace tsumugi::core {

// Where the own-language interpreter is; filled on demand when an error is described.
struct ScriptPosition {
  struct Frame {
    std::string fileName;
    int line = 0;  // 0-based
  };
  std::string subroutineBeingCalled;  // set while a user subroutine call is being set up
  std::vector<Frame> gosubFrames;     // outermost first
  std::string fileName;
  int line = 0;  // 0-based
};

// The interpreter installs the function that reports its position (null: none).
void setOwnScriptPositionSource(std::function<bool(ScriptPosition&)> source);

// The Lua and Squirrel hosts install their own descriptions of a message with their stack.
void setForeignErrorDescriber(Language language,
                              std::function<std::string(std::string_view)> describer);

// The name of the command now running (every command sets it before doing anything), kept as a
// copy in one buffer whose address never changes, NUL-terminated, so that it can be handed out
// as a C string. A name longer than the buffer is cut.
inline constexpr size_t kCommandNameCapacity = 512;  // bytes, the NUL included
extern char currentCommandNameBuffer[kCommandNameCapacity];
extern size_t currentCommandNameLength;
inline void setCurrentCommandName(std::string_view name) {
  const size_t n = name.size() < kCommandNameCapacity ? name.size() : kCommandNameCapacity - 1;
  if (n != 0) std::memmove(currentCommandNameBuffer, name.data(), n);  // data() may be null
  currentCommandNameBuffer[n] = '\0';
  currentCommandNameLength = n;
}
// Names shorter than this are also kept NUL-padded to this size by their callers, so that
// setting one is a single fixed-size copy: every statement of a script sets its name.
inline constexpr size_t kShortCommandName = 32;
inline void setShortCommandName(const char (&padded)[kShortCommandName], size_t length) {
  std::memcpy(currentCommandNameBuffer, padded, kShortCommandName);
  currentCommandNameLength = length;
}
inline std::string_view currentCommandName() {
  return std::string_view(currentCommandNameBuffer, currentCommandNameLength);
}
// The same name as a NUL-terminated text at a fixed address.
inline const char* currentCommandNameText() {
  return currentCommandNameBuffer;
}

// The message with the script position, in the format described in the README.
std::string describeError(std::string_view message);

// errorc: message with position; errord: message as it is. boxFlag != 0 shows the error box,
// else the text goes to the console (nowhere when none is open).
void errorc(std::string_view message, int boxFlag);
void errord(std::string_view message, int boxFlag);

void errorBox(std::string_view text);
int confirmBox(std::string_view text);  // IDYES or IDNO
int confirmBoxWithButtons(std::string_view text, std::string_view yesText,
                          std::string_view noText);  // IDYES, IDNO or IDCANCEL
void informationBox(std::string_view text);

// The engine's own dialogs whose texts are UTF-8 already (interface texts, and paths on disk
// that the code page may not hold): the same boxes, and an error box is logged as above.
int interfaceBox(platform::BoxKind kind, std::string_view utf8Text);

// The console: closed at start. Open, console lines go to standard output.
void openConsole();
void closeConsole();
bool consoleOpen();
// Writes one console line (the text and a line feed) when the console is open.
void consoleLine(std::string_view text);
// Writes text to the console as it is (no line feed) when the console is open.
void consoleWrite(std::string_view text);

// The folder of "Information.txt"; the game folder until the save location is known.
void setLogFolder(const std::filesystem::path& folder);
std::filesystem::path logPath();
// Appends one entry (text + line feed) to the log; a failure to write is ignored.
void appendLog(std::string_view text);
// Whether this run has appended an entry to `file`: the system report then keeps what the file
// holds instead of emptying it.
bool loggedThisRun(const std::filesystem::path& file);

void resetErrors();

}  // namespace tsumugi::core
