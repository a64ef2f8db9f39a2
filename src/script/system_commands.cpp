// The console and message-box commands of the system library, and the list that registers
// the whole system part in its order.
#include "script/system_commands.h"

#include "core/errors.h"
#include "platform/message_box.h"
#include "resources/number_text.h"
#include "script/command_registry.h"
#include "script/control_commands.h"
#include "script/library_commands.h"
#include "script/script_value.h"
#include "script/variable_commands.h"

namespace tsumugi::script {
namespace {

// A text argument, or a number in its shortest decimal form.
std::string argumentText(Args& a, int k) {
  if (a.isNumber(k)) return dtos10(a.d(k));
  return std::string(a.s(k));
}

void console(Args& a) {
  if (a.i(1) != 0) {
    core::openConsole();
  } else {
    core::closeConsole();
  }
}

void print(Args& a) {
  for (int k = 1; k <= a.count(); ++k) core::consoleWrite(argumentText(a, k));
}

void error(Args& a) {
  if (a.count() == 1) {
    core::errorc(argumentText(a, 1), 1);
  } else if (a.count() == 2) {
    core::errorc(argumentText(a, 1), a.i(2));
  } else {
    a.requireCount(1, 2);
  }
}

void confirm(Args& a) {
  if (!a.requireCount(2, 2) || !a.requireIntRef(2)) return;
  a.outInt(2, core::confirmBox(argumentText(a, 1)) == platform::IDYES ? 1 : 0);
}

void inform(Args& a) {
  core::informationBox(argumentText(a, 1));
}

constexpr CommandSpec kConsoleCommands[] = {
    {"console", console, 0}, {"print", print, 0},   {"error", error, 0},
    {"confirm", confirm, 1}, {"inform", inform, 0},
};

}  // namespace

void registerSystemCommands() {
  registerCommands(kConsoleCommands);
  registerEndCommand();
  registerLibraryCommands();
  registerDeclarationCommands();
  registerVariableCommands();
  registerLibraryCommands2();
  registerControlCommands();
  registerLibraryEngineCommands();
}

}  // namespace tsumugi::script
