/*
 * Turns engine messages into error reports and shows them. describeError starts the text with the
 * running language's number. For the own language it adds the script position taken from the
 * installed position source; Lua and Squirrel use the describers their hosts install. The text
 * then goes to a message box or, when the console is open, to standard output, and error boxes are
 * also appended to Information.txt in the log folder. All of this state is file-level, set through
 * the setters and cleared by resetErrors; one mutex guards the log folder and the list of logs
 * written, since worker threads may raise error boxes.
 */
#include "core/errors.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"

namespace tsumugi::core {

namespace {

std::function<bool(ScriptPosition&)> ownPositionSource;
// Indexed by the Language number; setForeignErrorDescriber fills only slots 2 and 3.
std::function<std::string(std::string_view)> foreignDescribers[4];
Language running = Language::Own;
bool console = false;
std::filesystem::path logFolder;
std::vector<std::filesystem::path> logsWritten;  // every log file this run appended to
std::mutex logMutex;

// Shift-JIS full-width colon that follows the language number.
constexpr std::string_view kFullWidthColon = "\x81\x46";
// Shift-JIS ellipsis.
constexpr std::string_view kEllipsis = "\x81\x63";

// A runaway recursion stacks thousands of gosub levels: an entry lists this many of the
// outermost and of the innermost ones and counts the levels between.
constexpr size_t kFramesShownAtEachEnd = 10;

// The normalised path is recorded before the write, and even when the write fails, so
// loggedThisRun matches any file an entry was aimed at this run; a path is stored once.
void appendUtf8Log(std::string_view utf8Text) {
  std::string entry(utf8Text);
  entry += '\n';
  // logPath takes logMutex itself, so it runs before the lock below; calling it under that lock
  // would block on the same non-recursive mutex.
  const std::filesystem::path path = logPath();
  {
    std::lock_guard lock(logMutex);
    const std::filesystem::path normal = path.lexically_normal();
    if (std::find(logsWritten.begin(), logsWritten.end(), normal) == logsWritten.end()) {
      logsWritten.push_back(normal);
    }
  }
  // An unwritable log is skipped: reporting must never fail.
  (void)platform::appendToFile(path, entry);
}

std::string describeOwnLanguage(std::string_view message) {
  ScriptPosition pos;
  // Without a source, or when the source finds no position, the message comes back bare, without
  // even the language number.
  if (!ownPositionSource || !ownPositionSource(pos)) return std::string(message);
  // "1" is the number of Language::Own.
  std::string text = "1";
  text += kFullWidthColon;
  if (!pos.subroutineBeingCalled.empty()) {
    text += pos.subroutineBeingCalled;
    text += ' ';
  }
  text += message;
  text += "\r\n";
  // Frames print with 1-based lines, as "file[line]" and CRLF.
  auto addFrames = [&text](auto first, auto last) {
    for (; first != last; ++first) {
      text += first->fileName + "[" + std::to_string(first->line + 1) + "]\r\n";
    }
  };
  const std::vector<ScriptPosition::Frame>& frames = pos.gosubFrames;
  // Example: 25 frames list frames 0 to 9, a line "5 more", then frames 15 to 24; 20 or fewer are
  // all listed.
  if (frames.size() <= 2 * kFramesShownAtEachEnd) {
    addFrames(frames.begin(), frames.end());
  } else {
    addFrames(frames.begin(), frames.begin() + kFramesShownAtEachEnd);
    text += std::string(kEllipsis) + " " +
            std::to_string(frames.size() - 2 * kFramesShownAtEachEnd) + " more\r\n";
    addFrames(frames.end() - kFramesShownAtEachEnd, frames.end());
  }
  // Ends with the innermost position and the running command, without a trailing line break.
  text += pos.fileName + "[" + std::to_string(pos.line + 1) + "] ";
  text += currentCommandName();
  return text;
}

// Converts engine text to UTF-8 for the platform box; interfaceBox fills its request itself
// because its text is UTF-8 already.
platform::BoxRequest box(platform::BoxKind kind, const char* caption, std::string_view text) {
  platform::BoxRequest r;
  r.kind = kind;
  r.caption = caption;
  r.text = platform::engineToUtf8(text);
  return r;
}

}  // namespace

void setOwnScriptPositionSource(std::function<bool(ScriptPosition&)> source) {
  ownPositionSource = std::move(source);
}

void setForeignErrorDescriber(Language language,
                              std::function<std::string(std::string_view)> describer) {
  // Any other language is ignored, so the None and Own slots stay empty.
  if (language == Language::Lua || language == Language::Squirrel) {
    foreignDescribers[static_cast<int>(language)] = std::move(describer);
  }
}

Language runningLanguage() {
  return running;
}

void setRunningLanguage(Language language) {
  running = language;
}

char currentCommandNameBuffer[kCommandNameCapacity] = {};
size_t currentCommandNameLength = 0;

std::string describeError(std::string_view message) {
  const int number = static_cast<int>(running);
  switch (running) {
    case Language::Own:
      return describeOwnLanguage(message);
    case Language::Lua:
    case Language::Squirrel:
      // Without a describer the text is the number, the colon, the command name, a blank and the
      // message.
      if (foreignDescribers[number]) return foreignDescribers[number](message);
      return std::to_string(number) + std::string(kFullWidthColon) +
             std::string(currentCommandName()) + " " + std::string(message);
    case Language::None:
      break;
  }
  // None, and any value outside the enum, returns the message unchanged.
  return std::string(message);
}

void errorc(std::string_view message, int boxFlag) {
  std::string text = describeError(message);
  // With boxFlag 0 and the console closed, the described text is built and then dropped.
  if (boxFlag != 0) {
    errorBox(text);
  } else {
    consoleLine(text);
  }
}

void errord(std::string_view message, int boxFlag) {
  if (boxFlag != 0) {
    errorBox(message);
  } else {
    consoleLine(message);
  }
}

void errorBox(std::string_view text) {
  // Error boxes are logged; the question and information boxes are not.
  appendLog(text);
  platform::showMessageBox(box(platform::BoxKind::Error, "Error", text));
}

int interfaceBox(platform::BoxKind kind, std::string_view utf8Text) {
  platform::BoxRequest r;
  r.kind = kind;
  r.text = std::string(utf8Text);
  switch (kind) {
    case platform::BoxKind::Error:
      r.caption = "Error";
      // Only the error kind is logged, and its UTF-8 text goes to the log without conversion.
      appendUtf8Log(r.text);
      break;
    case platform::BoxKind::Confirm:
    case platform::BoxKind::ConfirmWithCancel:
      r.caption = "Confirm";
      break;
    case platform::BoxKind::Information:
      r.caption = "Information";
      break;
  }
  return platform::showMessageBox(r);
}

int confirmBox(std::string_view text) {
  return platform::showMessageBox(box(platform::BoxKind::Confirm, "Confirm", text));
}

int confirmBoxWithButtons(std::string_view text, std::string_view yesText,
                          std::string_view noText) {
  platform::BoxRequest r = box(platform::BoxKind::ConfirmWithCancel, "Confirm", text);
  r.yesText = platform::engineToUtf8(yesText);
  r.noText = platform::engineToUtf8(noText);
  return platform::showMessageBox(r);
}

void informationBox(std::string_view text) {
  platform::showMessageBox(box(platform::BoxKind::Information, "Information", text));
}

void openConsole() {
  console = true;
}
void closeConsole() {
  console = false;
}
bool consoleOpen() {
  return console;
}

void consoleWrite(std::string_view text) {
  if (!console) return;
  std::string out = platform::engineToUtf8(text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushed at once so each console write appears immediately.
  std::fflush(stdout);
}

void consoleLine(std::string_view text) {
  if (!console) return;
  std::string line(text);
  line += '\n';
  consoleWrite(line);
}

void setLogFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(logMutex);
  logFolder = folder;
}

std::filesystem::path logPath() {
  std::lock_guard lock(logMutex);
  // With an empty folder, as after resetErrors, this is the relative path "Information.txt".
  return logFolder / "Information.txt";
}

void appendLog(std::string_view text) {
  appendUtf8Log(platform::engineToUtf8(text));
}

bool loggedThisRun(const std::filesystem::path& file) {
  std::lock_guard lock(logMutex);
  return std::find(logsWritten.begin(), logsWritten.end(), file.lexically_normal()) !=
         logsWritten.end();
}

void resetErrors() {
  running = Language::Own;
  ownPositionSource = nullptr;
  for (auto& d : foreignDescribers) d = nullptr;
  setCurrentCommandName({});
  console = false;
  // setLogFolder takes logMutex itself, so it must run before the lock below.
  setLogFolder({});
  std::lock_guard lock(logMutex);
  logsWritten.clear();
}

}  // namespace tsumugi::core
