/*
 * Implements the commands that act outside the engine, listed in kRows and returned by
 * outsideCommands. Result variables use SelfCheckedText and SelfCheckedInt, whose binder
 * specialisations accept any argument. Each command therefore checks its own arguments through
 * Args, reports the wrong one through core::errorc and returns early. refuse always returns false,
 * so it can end a chain of || checks.
 */
#include "plugin/outside_commands.h"

#include <string>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/clipboard.h"
#include "platform/http_download.h"
#include "platform/network.h"
#include "platform/shell_open.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "settings/save_location.h"

namespace tsumugi::plugin {

// Result variables these commands check themselves, to report which argument is wrong.
struct SelfCheckedText : script::OutText {
  using OutText::operator=;
};
struct SelfCheckedInt : script::OutInt {
  using OutInt::operator=;
};

}  // namespace tsumugi::plugin

namespace tsumugi::script::binder {

// check always accepts and read starts from a default value, so the binder never rejects these
// arguments; the command body checks them itself.
template <>
struct Param<plugin::SelfCheckedText&> : Param<OutText&> {
  static bool check(Args&, int) { return true; }
  static plugin::SelfCheckedText read(Args&, int) { return {}; }
};
template <>
struct Param<plugin::SelfCheckedInt&> : Param<OutInt&> {
  static bool check(Args&, int) { return true; }
  static plugin::SelfCheckedInt read(Args&, int) { return {}; }
};

}  // namespace tsumugi::script::binder

namespace tsumugi::plugin {
namespace {

using script::Args;
using script::command;

bool refuse(std::u8string_view message) {
  core::errorc(platform::engineText(message), 1);
  return false;
}

bool firstIsText(Args& a) {
  return a.isString(1) || refuse(u8"第一引数が文字列ではありません");
}

// In Lua and Squirrel results are returned values: there is no variable to check.
bool stringVariableAt(Args& a, int k, std::u8string_view message) {
  // When results are returned values, the check passes; otherwise argument k must be a string
  // reference.
  return !a.resultsAreArguments() || a.isStringRef(k) || refuse(message);
}
bool intVariableAt(Args& a, int k, std::u8string_view message) {
  return !a.resultsAreArguments() || a.isIntRef(k) || refuse(message);
}

// A failed download stores an empty string. On success the body's bytes are stored with their
// counted length.
void fileDownload(Args& a, std::string_view url, SelfCheckedText& text) {
  if (!firstIsText(a) || !stringVariableAt(a, 2, u8"第二引数の文字列変数が不正です")) return;
  Result<Bytes> body = platform::httpDownload(url);
  if (!body) {
    text = "";
    return;
  }
  text = std::string_view(reinterpret_cast<const char*>(body->data()), body->size());
}

void shellExecute(Args& a, std::string_view file, std::string_view parameters,
                  SelfCheckedInt& result) {
  if (!firstIsText(a)) return;
  if (!a.isString(2)) {
    refuse(u8"第二引数が文字列ではありません");
    return;
  }
  if (!intVariableAt(a, 3, u8"第三引数の数値変数が不正です")) return;
  // Both texts are converted from engine text to UTF-8; programFolder goes as the third argument,
  // and the call's result is stored in the variable.
  result = platform::shellOpen(platform::engineToUtf8(file), platform::engineToUtf8(parameters),
                               core::programFolder);
}

void isNetworkAlive(Args& a, SelfCheckedInt& flag) {
  if (!intVariableAt(a, 1, u8"第一引数の数値変数が不正です")) return;
  flag = platform::networkAlive() ? 1 : 0;
}

void setClipboard(std::string_view text) {
  // The text is cut at its first null character. With none, find returns npos and substr keeps the
  // whole text.
  platform::setClipboardText(platform::engineToUtf8(text.substr(0, text.find('\0'))));
}

// Always reports 0.
int32_t getWin64() {
  return 0;
}

std::string getCurrentDirectory() {
  return settings::documentDirText();
}

// The game folder stands where the engine's own folder stood: the scripts find their files
// beside it.
std::string getExecutableDirectory() {
  // An unset programFolder gives an empty result. Otherwise the result is absolute, normalised and
  // ends in '/'; "game" run from /home/x gives "/home/x/game/", which is then converted to engine
  // text.
  if (core::programFolder.empty()) return {};
  std::string folder = std::filesystem::absolute(core::programFolder).lexically_normal().string();
  if (!folder.ends_with('/')) folder += '/';
  return platform::utf8ToEngine(folder);
}

// Takes any arguments and does nothing; getEditorName and getEditorPath are both bound to it.
void acceptAnything(script::Rest<script::Shown>) {}

constexpr script::CommandRow kRows[] = {
    command<fileDownload>("fileDownload"),
    command<shellExecute>("shellExecute"),
    command<setClipboard>("setClipboard"),
    command<isNetworkAlive>("isNetworkAlive"),
    command<getWin64>("getWin64"),
    command<getCurrentDirectory>("getCurrentDirectory"),
    command<getExecutableDirectory>("getExecutableDirectory"),
    command<acceptAnything>("getEditorName"),
    command<acceptAnything>("getEditorPath"),
};

}  // namespace

std::span<const script::CommandRow> outsideCommands() {
  return kRows;
}

}  // namespace tsumugi::plugin
