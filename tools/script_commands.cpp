// tsumugi-tool pack-scripts, unpack-scripts and check-scripts: making a game's script archives
// from a folder of script files, getting the files back, and loading them exactly as the engine
// does to report every problem before a player meets it. Script names are engine text (code
// page 932) with '/' separators; on the command line and in names files they are UTF-8.
#include <cstdio>
#include <tuple>
#include <unordered_map>

#include "core/process_state.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/archive_writer.h"
#include "resources/hashes.h"
#include "script/line_parser.h"
#include "script/script_files.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace fs = std::filesystem;
using script::ScriptKey;

// Help for pack-scripts; the archive name it describes comes from scriptArchiveFileName with index
// 0.
constexpr std::string_view kPackScriptsHelp =
    "Usage: tsumugi-tool pack-scripts --title TEXT [--english] [--layout legacy|acv1]\n"
    "                                 [--encoding cp932|utf8] -o OUT_DIR SRC_DIR\n"
    "\n"
    "Packs every *.txt file under SRC_DIR into the game's script archive OUT_DIR/scripC.dat\n"
    "(with --english: OUT_DIR/scriptE.dat, the scripts the engine reads with LC=0). Each script\n"
    "is named by its path relative to SRC_DIR with '/' separators, so SRC_DIR/script/0.txt is\n"
    "the start script \"script/0.txt\". Further archives script1.dat .. script8.dat (scriptE1.dat\n"
    ".. scriptE8.dat) are made the same way and renamed; a later one replaces scripts of an\n"
    "earlier one.\n"
    "\n"
    "  --title     the game's title (UTF-8) exactly as the engine gets it (--title or the first\n"
    "              line of title.txt): the archive only opens under this title\n"
    "  --english   write scriptE.dat instead of scripC.dat\n"
    "  --layout    legacy (default) or acv1: the two index layouts the engine reads\n"
    "  --encoding  cp932 (default): the files are stored byte for byte, so they must already\n"
    "              be code page 932; utf8: the files are UTF-8 and converted\n"
    "  -o          the folder to write the archive to (created when missing)\n"
    "\n"
    "Script lines end with a line feed alone; a carriage return stays part of its line (and makes\n"
    "a label line invalid), so files with CR LF line ends are reported.\n";

// Help for unpack-scripts, whose naming rules come from scriptNames and the base-32 fallback in
// runUnpackScripts.
constexpr std::string_view kUnpackScriptsHelp =
    "Usage: tsumugi-tool unpack-scripts --title TEXT [--encoding cp932|utf8] ARCHIVE -o DIR\n"
    "                                   [--names FILE]\n"
    "\n"
    "Writes every script of the script archive ARCHIVE to DIR, as text. Archives store no names:\n"
    "a script whose name is listed in FILE (UTF-8, one name per line) or is one of the built-in\n"
    "names script/0.txt and script/1.txt is written under its name, any other under its key in\n"
    "base 32 (as the engine's messages name it) followed by \".txt\". --title must be the title\n"
    "the archive was made with; --encoding utf8 converts the text to UTF-8.\n";

// Help for check-scripts, whose findings are collected by the loader's error reporter and by
// lintScript.
constexpr std::string_view kCheckScriptsHelp =
    "Usage: tsumugi-tool check-scripts --title TEXT [--english] [--names FILE] GAME_DIR\n"
    "\n"
    "Loads the script archives of GAME_DIR exactly as the engine does at start-up and reports\n"
    "every error with its script and line: archives that cannot be read, scripts that do not\n"
    "open under TEXT, malformed label names, a missing start script. It also warns about what\n"
    "loads but is probably a mistake: a label line inside a text block (not a label; it needs\n"
    "an empty line before it), a label defined twice (the one loaded last wins) and lines\n"
    "ending in a carriage return. Scripts are named from FILE (UTF-8, one name per line) or the\n"
    "built-in names, else by their key in base 32. The exit code is 1 when there are errors.\n";

// Whether script text is given and wanted in UTF-8 rather than as stored.
Result<bool> utf8Encoding(const Arguments& args) {
  // An absent --encoding means cp932; any value other than cp932 or utf8 becomes an error that the
  // callers report as a usage error.
  std::string_view name = args.option("--encoding").value_or("cp932");
  if (name == "cp932") return false;
  if (name == "utf8") return true;
  return Error{"unknown encoding \"" + std::string(name) + "\" (cp932 or utf8)"};
}

// The title as the engine hashes it: typed in UTF-8, converted like the engine's --title.
uint32_t titleKeyOf(std::string_view utf8Title) {
  // The UTF-8 title is converted to engine text before hashing, so the key matches the one the
  // engine derives from its own title.
  return script::scriptTitleKeyFor(platform::utf8ToEngine(utf8Title));
}

// 1-based numbers of the lines (as the engine cuts them) that end in a carriage return.
std::vector<size_t> linesEndingInCr(std::string_view text) {
  // Counts lines only at line feeds, the way the engine cuts them. For "a\r\nb\nc\r\n" it returns
  // {1, 3}; a final line with no line feed is never reported, even if it ends in a carriage
  // return.
  std::vector<size_t> found;
  size_t line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The i > 0 test keeps a line feed at offset 0 from reading before the text.
      if (i > 0 && text[i - 1] == '\r') found.push_back(line);
      ++line;
    }
  }
  return found;
}

int runPackScripts(std::span<const std::string> args) {
  constexpr std::string_view cmd = "pack-scripts";
  auto parsed =
      parseArguments(args, {"--title", "--layout", "--encoding", "-o", "--output"}, {"--english"});
  if (!parsed) return usageError(cmd, parsed.error());
  const auto title = parsed->option("--title");
  // When both -o and --output are given, -o is used.
  const auto out = parsed->option("-o") ? parsed->option("-o") : parsed->option("--output");
  if (!title) return usageError(cmd, "no title given (--title TEXT)");
  if (!out) return usageError(cmd, "no output folder given (-o OUT_DIR)");
  if (parsed->positional.size() != 1) return usageError(cmd, "expected one folder SRC_DIR");
  // Layout and encoding are validated before any file is read, so a bad option fails before any
  // work is done.
  auto layout = layoutNamed(parsed->option("--layout").value_or("legacy"));
  if (!layout) return usageError(cmd, layout.error());
  auto utf8 = utf8Encoding(*parsed);
  if (!utf8) return usageError(cmd, utf8.error());
  const bool english = parsed->option("--english").has_value();
  const fs::path source = parsed->positional[0];
  if (!fs::is_directory(source)) return fail(cmd, source.string() + " is not a folder");

  // Only files with a .txt extension are packed; the name of each NamedFile becomes the member's
  // name in the archive.
  auto scripts =
      filesUnder(source, [](const fs::path& path) { return path.extension() == ".txt"; });
  if (!scripts) return fail(cmd, scripts.error());
  // Computed once; every member carries it as extraWordKey, so only this title opens the scripts.
  const uint32_t titleKey = titleKeyOf(*title);
  std::vector<ArchiveMember> members;
  for (const NamedFile& s : *scripts) {
    auto bytes = platform::readWholeFile(s.path, script::kMaxScriptBytes);
    if (!bytes) return fail(cmd, bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (*utf8) {
      std::string engine = platform::utf8ToEngine(text);
      // Round trip: converting the result back must give the input byte for byte, or the file was
      // not valid UTF-8 or held a character code page 932 cannot represent, which would otherwise
      // be lost silently.
      if (platform::engineToUtf8(engine) != text) {
        return fail(cmd, s.path.string() + " is not UTF-8 or has characters code page 932 lacks");
      }
      text = std::move(engine);
    }
    // Only a warning: the file is still packed with its carriage returns.
    if (auto cr = linesEndingInCr(text); !cr.empty()) {
      std::fprintf(stderr,
                   "tsumugi-tool pack-scripts: warning: %s: %zu lines end in a carriage return "
                   "(first: line %zu); script lines should end with a line feed alone\n",
                   s.path.string().c_str(), cr.size(), cr.front());
    }
    ArchiveMember m{s.name, std::vector<uint8_t>(text.begin(), text.end()), EntryMode::Packed};
    m.extraWordKey = titleKey;
    members.push_back(std::move(m));
  }

  auto archive = buildArchive(members, *layout);
  if (!archive) return fail(cmd, archive.error());
  std::error_code ec;
  // Errors go into ec and are not checked here; a folder that could not be made makes the write
  // below fail, and that failure is reported.
  fs::create_directories(fs::path(*out), ec);
  // Always the first archive, index 0: scripC.dat, or scriptE.dat with --english.
  const fs::path target = fs::path(*out) / script::scriptArchiveFileName(english, 0);
  if (auto written = platform::writeFileAtomic(target, *archive); !written) {
    return fail(cmd, written.error());
  }
  std::printf("%s: %zu scripts, %zu bytes\n", target.string().c_str(), members.size(),
              archive->size());
  return kExitOk;
}

using NameMap = std::unordered_map<ScriptKey, std::string>;

// Script names by key: the built-in names and those of the names file, if given.
Result<NameMap> scriptNames(std::optional<std::string_view> namesFile) {
  // Built-in names go in first and emplace never overwrites, so for a key that is already present
  // the earlier name stays: a built-in beats a listed one, and an earlier listed line beats a
  // later one.
  NameMap names;
  for (std::string_view builtIn : {script::kStartScriptName, script::kSecondScriptName}) {
    names.emplace(script::scriptKeyOf(builtIn), std::string(builtIn));
  }
  if (!namesFile) return names;
  auto listed = readNamesFile(fs::path(*namesFile));
  if (!listed) return Error{listed.error()};
  for (const std::string& utf8 : *listed) {
    // Each listed line is converted to engine text before hashing, since keys are computed over
    // engine names.
    auto name = engineName(utf8);
    if (!name) return Error{std::string(*namesFile) + ": " + name.error()};
    names.emplace(script::scriptKeyOf(*name), *name);
  }
  return names;
}

// How a script is named in the tool's output (UTF-8).
std::string displayName(const NameMap& names, ScriptKey key) {
  auto it = names.find(key);
  // Unknown keys fall back to their base-32 text, without the ".txt" that runUnpackScripts appends
  // when it builds a file name.
  return it != names.end() ? platform::engineToUtf8(it->second) : script::scriptKeyText(key);
}

int runUnpackScripts(std::span<const std::string> args) {
  constexpr std::string_view cmd = "unpack-scripts";
  auto parsed = parseArguments(args, {"--title", "--encoding", "--names", "-o", "--output"});
  if (!parsed) return usageError(cmd, parsed.error());
  const auto title = parsed->option("--title");
  const auto out = parsed->option("-o") ? parsed->option("-o") : parsed->option("--output");
  if (!title) return usageError(cmd, "no title given (--title TEXT)");
  if (!out) return usageError(cmd, "no folder given (-o DIR)");
  if (parsed->positional.size() != 1) return usageError(cmd, "expected one ARCHIVE");
  auto utf8 = utf8Encoding(*parsed);
  if (!utf8) return usageError(cmd, utf8.error());
  auto names = scriptNames(parsed->option("--names"));
  if (!names) return fail(cmd, names.error());

  const fs::path archive = parsed->positional[0];
  // The listing is read with every payload treated as packed, matching the EntryMode::Packed that
  // pack-scripts writes.
  auto listing = readArchiveListing(archive, PayloadRule::AlwaysPacked);
  if (!listing) return fail(cmd, archive.string() + ": " + listing.error());
  const uint32_t titleKey = titleKeyOf(*title);

  // A later entry for the same script replaces an earlier one, as in the engine.
  std::vector<IndexRecord> entries;
  // Maps each key to its slot in entries, so a later record takes over the earlier one's position.
  // Records A1, B, A2 give entries A2, B.
  std::unordered_map<ScriptKey, size_t> position;
  for (const IndexRecord& r : listing->entries) {
    auto [it, added] = position.emplace(r.nameHash, entries.size());
    if (added) {
      entries.push_back(r);
    } else {
      entries[it->second] = r;
    }
  }

  // Each failure sets status and moves on to the next script, so one unreadable script does not
  // stop the others from being written.
  int status = kExitOk;
  size_t written = 0;
  size_t unnamed = 0;
  for (const IndexRecord& r : entries) {
    auto named = names->find(r.nameHash);
    std::string engine =
        named != names->end() ? named->second : script::scriptKeyText(r.nameHash) + ".txt";
    // Reads the entry with the title key; a wrong title is the likely cause of a failure here,
    // hence the hint in the message.
    auto text = script::readScriptEntry(archive, r, titleKey);
    if (!text) {
      status =
          fail(cmd, platform::engineToUtf8(engine) + ": " + platform::engineToUtf8(text.error()) +
                        " (is --title the title the archive was made with?)");
      continue;
    }
    // Maps the engine name to a path under the output folder; when it returns an error, the script
    // is skipped and status records the failure.
    auto target = extractionPath(fs::path(*out), engine);
    if (!target) {
      status = fail(cmd, target.error());
      continue;
    }
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    // Without --encoding utf8, the stored bytes are written unchanged.
    const std::string bytes = *utf8 ? platform::engineToUtf8(*text) : *text;
    if (auto saved = platform::writeFileAtomic(*target, bytes); !saved) {
      status = fail(cmd, saved.error());
      continue;
    }
    ++written;
    // Only scripts that were actually written count toward the unnamed total.
    if (named == names->end()) ++unnamed;
  }
  std::printf("%zu scripts written to %s\n", written, std::string(*out).c_str());
  if (unnamed > 0) {
    std::fprintf(stderr,
                 "tsumugi-tool unpack-scripts: %zu scripts have no known name and were written "
                 "under their keys\n",
                 unnamed);
  }
  // Checked after extraction, so a damaged archive still yields every script that could be read,
  // but the exit code reports the damage.
  if (!listing->problem.empty()) {
    status = fail(cmd, archive.string() + " is damaged: " + listing->problem);
  }
  return status;
}

// One finding of check-scripts.
struct Finding {
  // Key 0 marks a finding about the game folder rather than a script; printFinding then names the
  // folder path instead.
  ScriptKey key = 0;
  // Stored 0-based, as the lint loop indexes lines; printFinding adds 1.
  int line = -1;  // 0-based; -1 when it is about a whole script or archive
  bool error = true;
  std::string message;  // UTF-8
};

// Prints "where: error|warning: message", where "where" is the script's display name or the game
// path, plus ":line" when a line is known.
void printFinding(const NameMap& names, const fs::path& game, const Finding& f) {
  std::string where = f.key != 0 ? displayName(names, f.key) : game.string();
  if (f.line >= 0) where += ":" + std::to_string(f.line + 1);
  std::printf("%s: %s: %s\n", where.c_str(), f.error ? "error" : "warning", f.message.c_str());
}

// What loads but is probably a mistake, in one script that loaded.
void lintScript(ScriptKey key, const script::ScriptLines& lines, const NameMap& names,
                std::vector<Finding>& findings) {
  using script::LineClass;
  // A line with no elements is Empty; otherwise it is classified by its first element.
  auto kindOf = [&](size_t i) {
    return lines[i].empty() ? LineClass::Empty : script::classifyLine(lines[i].front());
  };
  size_t crLines = 0;
  int firstCrLine = -1;
  // Code lines are not counted, since parsing trims them; a carriage return only changes how the
  // other kinds of line are read.
  for (size_t b = 0; b < lines.size(); ++b) {
    // Code lines are trimmed when parsed; the others keep their carriage return.
    if (!lines[b].empty() && script::classifyLine(lines[b].front()) != LineClass::Code &&
        lines[b].front().ends_with('\r')) {
      // The post-increment compares the old count, so only the first such line's index is
      // recorded.
      if (crLines++ == 0) firstCrLine = static_cast<int>(b);
    }
  }
  if (crLines > 0) {
    findings.push_back({key, firstCrLine, false,
                        std::to_string(crLines) +
                            " lines end in a carriage return (CR LF line ends?): an empty line "
                            "holding one is a text line and a label line with one is invalid"});
  }
  // Walks block by block: a text line starts a block that the inner loop consumes up to the next
  // empty line.
  for (size_t b = 0; b < lines.size(); ++b) {
    LineClass kind = kindOf(b);
    if (kind == LineClass::Text) {
      // The inner loop advances b through the block, so after it the outer ++b resumes past the
      // block. For Text, Label, Empty: the label at index 1 is flagged, b stops at 1, and the
      // outer loop goes on at 2.
      for (; b + 1 < lines.size() && kindOf(b + 1) != LineClass::Empty; ++b) {
        if (kindOf(b + 1) == LineClass::Label) {
          findings.push_back({key, static_cast<int>(b + 1), false,
                              "this label line follows text without an empty line, so it is "
                              "part of the text block and not a label"});
        }
      }
    } else if (kind == LineClass::Label) {
      // Scripts that reach the lint loaded, so every label line of theirs has a valid name.
      std::string_view name = script::labelNameOf(lines[b].front()).value_or("");
      // Looks up the label table that loadScripts built, keyed by the CRC-32 of the name; if the
      // entry points to another script or line, a different definition of the label is the one
      // that stands.
      const script::LabelEntry* winner = script::findLabel(crc32_hash(name));
      if (winner != nullptr && (winner->scriptKey != key || winner->line != static_cast<int>(b))) {
        findings.push_back({key, static_cast<int>(b), false,
                            "label *" + platform::engineToUtf8(name) + " is defined again at " +
                                displayName(names, winner->scriptKey) + ":" +
                                std::to_string(winner->line + 1) + ", which wins"});
      }
    }
  }
}

int runCheckScripts(std::span<const std::string> args) {
  constexpr std::string_view cmd = "check-scripts";
  auto parsed = parseArguments(args, {"--title", "--names"}, {"--english"});
  if (!parsed) return usageError(cmd, parsed.error());
  const auto title = parsed->option("--title");
  if (!title) return usageError(cmd, "no title given (--title TEXT)");
  if (parsed->positional.size() != 1) return usageError(cmd, "expected one GAME_DIR");
  auto names = scriptNames(parsed->option("--names"));
  if (!names) return fail(cmd, names.error());
  const fs::path game = parsed->positional[0];
  if (!fs::is_directory(game)) return fail(cmd, game.string() + " is not a folder");
  const bool english = parsed->option("--english").has_value();

  // loadScripts takes no folder or title, so both are set in the process state before it runs.
  core::programFolder = game;
  core::gameTitle = platform::utf8ToEngine(*title);
  std::vector<Finding> findings;
  // Every load error becomes an error finding; the reporter captures findings by reference and is
  // reset after the lint loop.
  script::setScriptErrorReporter([&](const script::ScriptLoadError& e) {
    findings.push_back({e.key, e.line, true, platform::engineToUtf8(e.message)});
  });
  // keepGoing lets loading continue past errors, so every problem is reported in one run.
  script::loadScripts(english, /*keepGoing=*/true);
  if (!script::scriptArchivesPresent()) {
    findings.push_back({0, -1, true,
                        "no script archive in " + game.string() + " (looked for " +
                            script::scriptArchiveFileName(english, 0) + " and " +
                            script::scriptArchiveFileName(english, 1) + " .. " +
                            script::scriptArchiveFileName(english, 8) + ")"});
  }
  const ScriptKey start = script::scriptKeyOf(script::kStartScriptName);
  // No read marks for the start script is taken to mean it did not load; the message is passed
  // through engine text to match the engine's own wording.
  if (script::findReadMarks(start) == nullptr) {
    findings.push_back(
        {start, -1, true,
         platform::engineToUtf8(platform::engineText(u8"開始スクリプトが読み込めませんでした"))});
  }
  // Lint the scripts that loaded; readScript reports nothing new for them.
  size_t loaded = 0;
  script::ScriptLines lines;
  for (ScriptKey key : script::listedScripts()) {
    // Scripts without a display name did not load; they are neither counted nor linted.
    if (script::scriptDisplayName(key) == nullptr) continue;
    ++loaded;
    // lines is reused for each script; when readScript fails, that script is not linted.
    if (script::readScript(key, lines)) lintScript(key, lines, *names, findings);
  }
  script::setScriptErrorReporter(nullptr);

  auto order = [&](const Finding& f) {
    return std::tuple(f.key != 0, f.key != 0 ? displayName(*names, f.key) : std::string(), f.line);
  };
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const Finding& a, const Finding& b) { return order(a) < order(b); });
  size_t errors = 0;
  for (const Finding& f : findings) {
    printFinding(*names, game, f);
    if (f.error) ++errors;
  }
  std::printf("%zu of %zu scripts loaded, %zu labels; %zu errors, %zu warnings\n", loaded,
              script::listedScripts().size(), script::labelTable().size(), errors,
              findings.size() - errors);
  // Warnings alone leave the exit code at kExitOk; any error gives kExitBadInput.
  return errors > 0 ? kExitBadInput : kExitOk;
}

// Command table for the three script commands, returned by scriptCommands.
constexpr ToolCommand kScriptCommands[] = {
    {"pack-scripts", "pack a folder of scripts into a script archive", kPackScriptsHelp,
     runPackScripts},
    {"unpack-scripts", "write a script archive's scripts to a folder", kUnpackScriptsHelp,
     runUnpackScripts},
    {"check-scripts", "load a game's scripts as the engine does and report problems",
     kCheckScriptsHelp, runCheckScripts},
};

}  // namespace

// Returns the script command table; each entry pairs the name, a summary, the help text and its
// handler.
std::span<const ToolCommand> scriptCommands() {
  return kScriptCommands;
}

}  // namespace tsumugi::tool
