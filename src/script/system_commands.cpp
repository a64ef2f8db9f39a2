// The console and message-box commands of the system library.
#include "script/system_commands.h"

#include "core/errors.h"
#include "platform/message_box.h"
#include "resources/number_text.h"
#include "script/command_binder.h"

namespace tsumugi::script {

// Numbers become text through dtos10, and any other argument is copied as its string.
Shown shownArgument(Args& a, int k) {
  if (a.isNumber(k)) return Shown{dtos10(a.d(k))};
  return Shown{std::string(a.s(k))};
}

namespace {

void console(int32_t open) {
  if (open != 0) {
    core::openConsole();
  } else {
    core::closeConsole();
  }
}

void print(Rest<Shown> values) {
  // Each remaining argument is written by its own consoleWrite call, in order.
  for (int i = 0; i < values.size(); ++i) core::consoleWrite(values[i].text);
}

void error(Shown message, std::optional<int32_t> box) {
  // Without the second argument, the box argument is 1.
  core::errorc(message.text, box.value_or(1));
}

void confirm(Shown question, OutInt& yes) {
  // yes gets 1 only for IDYES, and any other answer gives 0.
  yes = core::confirmBox(question.text) == platform::IDYES ? 1 : 0;
}

void inform(Shown message) {
  core::informationBox(message.text);
}

// Each row binds one of the functions above under its script name.
constexpr CommandRow kConsoleCommands[] = {
    command<console>("console"), command<print>("print"),   command<error>("error"),
    command<confirm>("confirm"), command<inform>("inform"),
};

}  // namespace

std::span<const CommandRow> consoleCommands() {
  return kConsoleCommands;
}

}  // namespace tsumugi::script
