#include "app/engine.h"

#include <cstdio>
#include <new>

#include "app/command_families.h"
#include "app/command_line.h"
#include "app/lifecycle.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "graphics/effect.h"
#include "host/custom_cursor.h"
#include "host/input_session.h"
#include "host/take_over_window.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/termination.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "plugin/external_player.h"
#include "resources/archive_index.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script/lua_host.h"
#include "script/script_files.h"
#include "script/squirrel_host.h"
#include "settings/player_preferences.h"
#include "settings/settings_file.h"
#include "settings/take_over.h"
#include "sound/sound_commands.h"
#include "sound/sound_device.h"
#include "text/already_read.h"
#include "text/message_window.h"

namespace tsumugi::app {
namespace {

constexpr const char* kVersion = "0.1.0";

// The title comes from --title, else from the first line of GAME_DIR/title.txt (UTF-8).
std::string readGameTitle(const CommandLine& cl) {
  if (cl.titleGiven) return platform::utf8ToEngine(cl.title);
  auto bytes = platform::readWholeFile(core::programFolder / "title.txt", 4096);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = text.substr(0, text.find_first_of("\r\n"));
  return platform::utf8ToEngine(text);
}

// Start-up steps of the main body, in their order. Returns false when start-up failed.
bool startUp() {
  indexArchives();
  // Fixed tables and image tables are brought up here by their subsystems.
  std::string duplicates;
  if (!buildAllCommands(&duplicates)) {
    core::errorBox(duplicates);
    return false;
  }
  script::registerLuaHost();
  script::registerSquirrelHost();
  // Effects only commit while the message window skips.
  graphics::setEffectSkipQuery([] {
    const text::MessageWindow& w = text::messageWindow();
    return w.skip || w.skipActive;
  });
  host::setFocusListener([](bool focused) {
    if (sound::SoundDevice* device = sound::soundDevice()) device->setFocused(focused);
  });
  settings::setCursorFileListener(host::loadCustomCursor);
  host::setCloseListener(plugin::gameWindowClosing);
  // The message window starts from the settings read, and the read marks come with them.
  settings::setSettingsReadListener([] {
    text::takeSettings();
    text::readAlreadyReadFile();
  });
  text::installMessageWindow();
  // loadSetting offers a sibling game's settings through the take-over window.
  settings::setTakeOverChooser(host::runTakeOverWindow);

  if (!script::loadScripts(core::nativeLanguage == 0) || core::quitRequest != 0) return false;
  if (script::findReadMarks(script::scriptKeyOf(script::kStartScriptName)) == nullptr) {
    core::errorBox(platform::engineText(u8"開始スクリプトが読み込めませんでした"));
    return false;
  }
  if (!script::prepareStartScripts()) return false;
  core::startTick = platform::timeGetTime();
  script::runInterpreter();
  return true;
}

// Start-up and the run with an out-of-memory anywhere on the script path turned into an end of
// the run: the player is told, the log says so, and the normal shut-down still writes the
// settings. The script's own data may be what filled memory; the interpreter's tables are
// released by the shut-down.
bool startUpThroughOutOfMemory() {
  try {
    return startUp();
  } catch (const std::bad_alloc&) {
    // The scripts' lines, stacks and compiled expressions go first, and the Squirrel machine
    // with everything its scripts made (closing it allocates nothing), so that the message and
    // the settings text find room; the variables stay for the settings.
    script::resetInterpreter();
    script::clearExpressionCache();
    script::resetSquirrelHost();
    try {
      core::errorBox(platform::engineText(u8"メモリが不足したため終了します"));
    } catch (const std::bad_alloc&) {
      std::fputs("tsumugi: out of memory\n", stderr);
    }
    return true;
  }
}

// Shut-down steps, reached from every exit of start-up and after the interpreter returns.
// Returns the exit code, taken before the process state is released.
int shutDown() {
  // Play time and every changed setting survive the run once loadSetting has run.
  if (settings::settingsPathSet()) {
    try {
      settings::writeSettings();
    } catch (const std::bad_alloc&) {
      // Memory is still full of the script's variables: the settings file keeps its last
      // version rather than the process ending without a word.
      std::fputs("tsumugi: out of memory; the settings were not written\n", stderr);
    }
  }
  const int code = core::exitCode();
  resetModules();
  return code;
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

  // From here on SIGTERM and SIGINT end the run through the shut-down below.
  platform::catchTerminationSignals();
  resetModules();
  if (cl.english) core::nativeLanguage = 0;
  core::programFolder = findGameFolder(cl.gameDir);
  core::gameArguments = cl.arguments;
  core::setLogFolder(core::programFolder);
  platform::useWindowBoxes();
  platform::setHeadlessBoxes(cl.headless);
  if (cl.fixedClock) platform::useFixedClock(0);
  settings::loadPlayerPreferences();
  sound::setEngineAudioOptions(cl.audioCapture, true);

  std::error_code ec;
  if (!std::filesystem::is_directory(core::programFolder, ec)) {
    std::fprintf(stderr, "tsumugi: the game folder \"%s\" does not exist\n",
                 core::programFolder.string().c_str());
    return 2;
  }
  core::gameTitle = readGameTitle(cl);

  if (auto started = platform::initSdl(cl.headless); !started) {
    std::fprintf(stderr, "tsumugi: %s\n", started.error().c_str());
    return 1;
  }

  if (!cl.inputFile.empty()) {
    if (auto started = host::startInputScript(cl.inputFile); !started) {
      std::fprintf(stderr, "tsumugi: %s\n", started.error().c_str());
      platform::shutdownSdl();
      return 2;
    }
  }
  if (!cl.recordFile.empty()) {
    if (auto started = host::startRecording(cl.recordFile); !started) {
      std::fprintf(stderr, "tsumugi: %s\n", started.error().c_str());
      platform::shutdownSdl();
      return 2;
    }
  }

  if (!startUpThroughOutOfMemory()) core::startupFailed = true;
  const int code = shutDown();
  platform::shutdownSdl();
  return code;
}

}  // namespace tsumugi::app
