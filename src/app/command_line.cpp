/*
 * Turns the process arguments into a CommandLine and finds the game folder a path stands for.
 * parseCommandLine first scans every argument for the English flag, then reads options until the
 * first non-option, takes the next argument as GAME_DIR and keeps the rest for the game.
 * findGameFolder walks upward from a path to the nearest folder holding a script archive.
 */
#include "app/command_line.h"

namespace tsumugi::app {

namespace {
// Compared with whole arguments, never as a prefix.
constexpr const char* kEnglishFlag = "LC=0";

bool holdsScriptArchive(const std::filesystem::path& folder) {
  // Both checks share one error code; a check that errors counts as no archive.
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / "scripC.dat", ec) ||
         std::filesystem::is_regular_file(folder / "scriptE.dat", ec);
}
}  // namespace

Result<CommandLine> parseCommandLine(const std::vector<std::string>& argv) {
  CommandLine cl;
  // The scan includes argv[0] and arguments after GAME_DIR, so the flag counts wherever it sits.
  for (const std::string& arg : argv) {
    if (arg == kEnglishFlag) cl.english = true;
  }
  // An empty argv still yields a program name as argument 0.
  cl.arguments.push_back(argv.empty() ? std::string("tsumugi") : argv[0]);

  size_t i = 1;
  bool optionsEnded = false;
  for (; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // An empty argument, one without a leading dash, or "-" alone ends the options; after "--" the
    // next argument ends them even with a dash, so "--headless -- -game" gives gameDir "-game".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") break;
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--headless") {
      cl.headless = true;
    } else if (arg == "--fixed-clock") {
      cl.fixedClock = true;
    } else if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--audio-capture") {
      // Unlike --title, an empty value is refused here.
      if (i + 1 >= argv.size() || argv[i + 1].empty()) return Error{"--audio-capture needs a file"};
      cl.audioCapture = argv[++i];
    } else if (arg == "--title") {
      if (i + 1 >= argv.size()) return Error{"--title needs a text"};
      cl.title = argv[++i];
      cl.titleGiven = true;
    } else if (arg == "--input" || arg == "--record") {
      if (i + 1 >= argv.size()) return Error{arg + " needs a file"};
      (arg == "--input" ? cl.inputFile : cl.recordFile) = argv[++i];
    } else if (arg.starts_with("--title=")) {
      cl.title = arg.substr(8);
      cl.titleGiven = true;
    } else {
      return Error{"unknown option \"" + arg + "\" (see --help)"};
    }
  }
  // The language flag is a game argument, never the game folder.
  if (i < argv.size() && argv[i] != kEnglishFlag) cl.gameDir = argv[i++];
  for (; i < argv.size(); ++i) cl.arguments.push_back(argv[i]);
  return cl;
}

std::filesystem::path findGameFolder(const std::filesystem::path& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(given, ec);
  // A missing or unreadable path comes back as given, so the caller's folder check reports it.
  if (ec || !fs::exists(status)) return given;
  const bool isFolder = fs::is_directory(status);
  if (isFolder && holdsScriptArchive(given)) return given;
  fs::path start = isFolder ? given : given.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  if (start.empty()) start = ".";
  fs::path folder = fs::absolute(start, ec).lexically_normal();
  if (ec) return start;
  for (fs::path at = folder;; at = at.parent_path()) {
    // The start folder itself comes back in the caller's spelling; a folder above comes back
    // absolute.
    if (holdsScriptArchive(at)) return at == folder ? start : at;
    if (!at.has_relative_path()) break;  // the root
  }
  // No archive up to the root: the start folder, still as given.
  return start;
}

std::string usageText() {
  return "Usage: tsumugi [options] [GAME_DIR] [game arguments...]\n"
         "Runs the visual-novel game in GAME_DIR (default: the current folder). A file or a\n"
         "folder inside a game runs that game.\n"
         "\n"
         "Options:\n"
         "  --title TEXT    the game's title string (else GAME_DIR/title.txt, else empty);\n"
         "                  it also decides the key of the script archives\n"
         "  --headless      no window or sound device: offscreen rendering, message boxes\n"
         "                  on stderr answered from TSUMUGI_ANSWERS (yes,no,cancel,...)\n"
         "  --fixed-clock   time advances only by the engine's own sleeps and frames;\n"
         "                  the sound mixer steps with it\n"
         "  --audio-capture FILE.wav\n"
         "                  also write the mixed sound output to FILE.wav\n"
         "  --input FILE    plays the timed input events of FILE (see the README)\n"
         "  --record FILE   writes this session's input to FILE in the same format\n"
         "  --help          this text\n"
         "  --version       the engine's version\n"
         "\n"
         "The argument LC=0 anywhere selects the English texts and script archives.\n"
         "Arguments after GAME_DIR are passed to the game (getArg).\n";
}

}  // namespace tsumugi::app
