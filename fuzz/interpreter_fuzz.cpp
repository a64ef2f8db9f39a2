// Run with -close_fd_mask=3: the engine's reports are not what is fuzzed.
// Arbitrary bytes as a game's start script, run by the interpreter for a bounded number of
// lines. A 0x00 byte splits the input into the start script and a second script, so that
// jumps between scripts are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/command_families.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "fuzz_game_folder.h"
#include "platform/message_box.h"
#include "resources/archive_writer.h"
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

ArchiveMember scriptMember(const char* name, std::string text) {
  ArchiveMember m{name, std::vector<uint8_t>(text.begin(), text.end()), EntryMode::Packed};
  m.extraWordKey = script::scriptTitleKeyFor(core::gameTitle);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::vector<ArchiveMember> members{scriptMember("script/0.txt", input.substr(0, split))};
  if (split != std::string::npos)
    members.push_back(scriptMember("script/b.txt", input.substr(split + 1)));
  auto archive = buildArchive(members, ArchiveLayout::Acv1);
  if (!archive) return 0;
  fuzz::writeFuzzFile("scripC.dat", archive->data(), archive->size());

  core::quitRequest = 0;
  script::resetScriptFiles();
  script::resetInterpreter();
  script::resetUserCommands();
  script::variables().clear();
  if (script::loadScripts(false) && script::prepareStartScripts()) script::runInterpreter();
  return 0;
}
