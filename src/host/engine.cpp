#include "host/engine.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/command_families.h"
#include "host/command_line.h"
#include "host/errors.h"
#include "host/process_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "resources/archive_index.h"
#include "script/command_registry.h"
#include "script/interpreter.h"
#include "script/lua_host.h"
#include "script/script_files.h"
#include "script/script_functions.h"
#include "script/user_commands.h"
#include "script/variables.h"
#include "settings/settings_file.h"

namespace tsumugi::host {
namespace {

constexpr const char* kVersion = "0.1.0";

// The title comes from --title, else from the first line of GAME_DIR/title.txt (UTF-8).
std::string readGameTitle(const CommandLine& cl) {
  if (cl.titleGiven) return platform::utf8ToEngine(cl.title);
  auto bytes = platform::readWholeFile(programFolder / "title.txt", 4096);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = text.substr(0, text.find_first_of("\r\n"));
  return platform::utf8ToEngine(text);
}

// Start-up steps of the main body, in their order. Returns false when start-up failed.
bool startUp() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  indexArchives();
  // Fixed tables and image tables are brought up here by their subsystems.
  registerAllCommands();
  fillClosingPunctuation();

  if (!script::loadScripts(nativeLanguage == 0) || quitRequest != 0) return false;
  if (script::findReadMarks(script::scriptKeyOf(script::kStartScriptName)) == nullptr) {
    errorBox(platform::engineText(u8"開始スクリプトが読み込めませんでした"));
    return false;
  }
  if (!script::prepareStartScripts()) return false;
  startTick = platform::timeGetTime();
  script::runInterpreter();
  return true;
}

// Shut-down steps, reached from every exit of start-up and after the interpreter returns.
void shutDown() {
  // Play time and every changed setting survive the run once loadSetting has run.
  if (settings::settingsPathSet()) settings::writeSettings();
  script::resetInterpreter();
  script::resetUserCommands();
  script::variables().clear();
  // Graphics and sound channels are released here by their subsystems.
  script::resetScriptFiles();
  script::resetLuaHost();
  script::resetScriptFunctions();
  script::resetCommandRegistry();
}

}  // namespace

int runEngine(const std::vector<std::string>& argv) {
  auto parsed = parseCommandLine(argv);
  if (!parsed) {
    std::fprintf(stderr, "tsumugi: %s\n", parsed.error().c_str());
    return 2;
  }
  const CommandLine& cl = *parsed;
  if (cl.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("tsumugi %s\n", kVersion);
    return 0;
  }

  resetProcessState();
  if (cl.english) nativeLanguage = 0;
  programFolder = cl.gameDir;
  gameArguments = cl.arguments;
  setLogFolder(programFolder);
  platform::setLibraryFolder(programFolder / "plugin");
  platform::setHeadlessBoxes(cl.headless);
  if (cl.fixedClock) platform::useFixedClock(0);

  std::error_code ec;
  if (!std::filesystem::is_directory(programFolder, ec)) {
    std::fprintf(stderr, "tsumugi: the game folder \"%s\" does not exist\n",
                 programFolder.string().c_str());
    return 2;
  }
  gameTitle = readGameTitle(cl);

  if (auto started = platform::initSdl(cl.headless); !started) {
    std::fprintf(stderr, "tsumugi: %s\n", started.error().c_str());
    return 1;
  }

  if (!startUp()) startupFailed = true;
  shutDown();
  platform::shutdownSdl();
  return exitCode();
}

}  // namespace tsumugi::host
