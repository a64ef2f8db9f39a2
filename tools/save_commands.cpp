// tsumugi-tool save: a save slot's snapshot text, or a summary of what it restores.
#include <cstdio>
#include <string>

#include "core/snapshot.h"
#include "platform/text_edge.h"
#include "save/slot_files.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace fs = std::filesystem;

// Help text for the save command, paired with runSave in kSaveCommands below.
constexpr std::string_view kSaveHelp =
    "Usage: tsumugi-tool save FILE [--summary]\n"
    "\n"
    "Prints the text of a save slot: a .dat slot inflated, a .txt slot as it is, converted to\n"
    "UTF-8. With --summary, prints what loading the slot restores instead: the comment, the\n"
    "script position, the sprites with their files, the number of backlog pages, the sounds\n"
    "that play, and the number of pushed snapshots kept with it. A damaged slot gets the\n"
    "engine's message and exit code 1.\n";

// Converts engine text to UTF-8 and writes it followed by a line feed; fwrite writes the whole
// string, including any zero bytes that fputs would stop at.
void printLine(const std::string& engineText) {
  const std::string text = platform::engineToUtf8(engineText);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Returns the first item stored under key, or an empty string when there is none, so a sprite or
// sound line is still printed with an empty file.
std::string firstItem(const core::Snapshot& s, const std::string& key) {
  core::SnapshotItems items = s.items(key);
  std::string_view item;
  return items.next(item) ? std::string(item) : std::string();
}

// Only called after runSave has parsed the last piece successfully, so the parse result is
// dereferenced here without a check. The last piece is the slot's current snapshot; any pieces
// before it are pushed snapshots.
void printSummary(std::string_view text) {
  const std::vector<std::string_view> pieces = save::splitSnapshots(text);
  auto parsed = core::Snapshot::parse(pieces.back());
  const core::Snapshot& s = *parsed;
  printLine("Comment: " + std::string(s.value("Comment").value_or("")));
  for (const char* key : {"File", "File2", "FilePos"}) {
    if (auto v = s.value(key)) printLine(std::string("Position: ") + key + "=" + std::string(*v));
  }
  int sprites = 0;
  std::string list;
  // Probes Image0 through Image999 and skips numbers that are absent, so gaps between sprite
  // numbers do not end the scan.
  for (int n = 0; n < 1000; ++n) {
    const std::string key = core::numberedKey("Image", n);
    if (!s.has(key)) continue;
    ++sprites;
    list += "\n  " + std::to_string(n) + ": " + firstItem(s, key);
  }
  printLine("Sprites: " + std::to_string(sprites) + list);
  int pages = 0;
  // One msgBuffer key per backlog page, probed from msgBuffer0 to msgBuffer199.
  for (int i = 0; i < 200; ++i) {
    if (s.has(core::numberedKey("msgBuffer", i))) ++pages;
  }
  printLine("Backlog pages: " + std::to_string(pages));
  std::string sounds;
  int playing = 0;
  // Sound channels are probed from 1 to 9, whereas sprites and pages start at 0.
  for (int c = 1; c <= 9; ++c) {
    const std::string key = core::numberedKey("Sound", c);
    if (!s.has(key)) continue;
    ++playing;
    sounds += "\n  " + std::to_string(c) + ": " + firstItem(s, key);
  }
  printLine("Sounds: " + std::to_string(playing) + sounds);
  // With three pieces, two are pushed snapshots and the last is the slot itself; a single piece
  // means nothing was pushed.
  printLine("Pushed snapshots: " + std::to_string(pieces.size() == 1 ? 0 : pieces.size() - 1));
}

int runSave(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {}, {"--summary"});
  if (!parsed) return usageError("save", parsed.error());
  if (parsed->positional.size() != 1) return usageError("save", "expected one FILE");
  const fs::path path = parsed->positional[0];
  const std::string extension = path.extension().string();
  if (extension != ".dat" && extension != ".txt") {
    return usageError("save", "a slot file ends in .dat or .txt");
  }
  // The second argument is true only for .dat slots, the ones the help says are inflated.
  auto text = save::readSlotFile(path, extension == ".dat");
  if (!text) return fail("save", platform::engineToUtf8(text.error()));
  const std::vector<std::string_view> pieces = save::splitSnapshots(*text);
  // Checks the current snapshot before printing anything, so a damaged slot produces only the
  // error and exit code 1, never partial output.
  if (auto checked = core::Snapshot::parse(pieces.back()); !checked) {
    return fail("save", path.string() + ": " + checked.error());
  }
  if (parsed->option("--summary")) {
    printSummary(*text);
  } else {
    // Without --summary the whole text, pushed snapshots included, is printed with only the
    // encoding conversion applied.
    const std::string utf8 = platform::engineToUtf8(*text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  }
  return kExitOk;
}

constexpr ToolCommand kSaveCommands[] = {
    {"save", "print a save slot's snapshot text or a summary of it", kSaveHelp, runSave},
};

}  // namespace

// Returns the save command table; each entry pairs the command name, a one-line summary, the help
// text and its handler.
std::span<const ToolCommand> saveCommands() {
  return kSaveCommands;
}

}  // namespace tsumugi::tool
