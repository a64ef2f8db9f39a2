// Run with -close_fd_mask=3: the engine's reports are not what is fuzzed.
// Arbitrary bytes as a game's start script, run by the interpreter for a bounded number of
// lines. A 0x00 byte splits the input into the start script and a second script, so that
// jumps between scripts are reached too. The scripts are handed over as texts: no archive is
// built or written per input (the script archive has its own target).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/command_families.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "fuzz_game_folder.h"
#include "platform/message_box.h"
#include "script/command_registry.h"
#include "script/interpreter.h"
#include "script/script_files.h"
#include "script/user_commands.h"
#include "script/variables.h"

using namespace tsumugi;

namespace {

void setUp() {
  platform::setHeadlessBoxes(true);
  core::setLogFolder(fuzz::fuzzGameFolder());
  core::gameTitle = "Fuzz";
  app::buildAllCommands();
  script::setLineBudget(5000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::vector<script::ScriptText> scripts{{"script/0.txt", input.substr(0, split)}};
  if (split != std::string_view::npos) scripts.push_back({"script/b.txt", input.substr(split + 1)});

  core::quitRequest = 0;
  script::resetScriptFiles();
  script::resetInterpreter();
  script::resetUserCommands();
  script::variables().clear();
  if (script::loadScriptTexts(scripts) && script::prepareStartScripts()) script::runInterpreter();
  return 0;
}
