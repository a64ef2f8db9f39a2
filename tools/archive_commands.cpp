// tsumugi-tool pack, list, extract and cat: building numbered archives from a folder and looking
// inside them. Names inside archives are engine text (code page 932) with '/' separators; on
// the command line and in names files they are UTF-8.
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "core/process_state.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/archive_index.h"
#include "resources/archive_writer.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace fs = std::filesystem;

// 2^32 bytes; files are read with a limit one below it, so every member's size fits the 32-bit
// stored and unpacked sizes that the index records hold.
constexpr uint64_t kMaxInputFile = uint64_t{1} << 32;

// Help shown by usageError for pack; it also sets out how the layout and mode options map to
// layoutNamed and modeNamed.
constexpr std::string_view kPackHelp =
    "Usage: tsumugi-tool pack [--layout legacy|acv1] [--mode auto|packed|plain|scrambled]\n"
    "                         -o ARCHIVE DIR\n"
    "\n"
    "Packs every file under DIR into ARCHIVE (for a game: arc0.dat .. arc8.dat; a later number\n"
    "overrides an earlier one). Each file is named by its path relative to DIR with '/'\n"
    "separators, in code page 932, exactly as the game must ask for it.\n"
    "\n"
    "  --layout  legacy (default) or acv1: the two index layouts the engine reads\n"
    "  --mode    auto (default): zlib-pack what compresses, store the rest (already\n"
    "            compressed media) plain; packed, plain or scrambled: every file so\n"
    "  -o        the archive to write (replaced whole; ARCHIVE itself is never packed)\n";

// Help for list; the '~' it describes is the mark printed by runList for entries that are not
// exact.
constexpr std::string_view kListHelp =
    "Usage: tsumugi-tool list ARCHIVE [--names FILE]\n"
    "\n"
    "Lists the index of ARCHIVE in file order: name hash, flags, kind, offset, stored size,\n"
    "unpacked size and name. Archives store no names; with --names (a UTF-8 file of one name per\n"
    "line) every entry whose hash matches a listed name shows it. The offset and size of a plain\n"
    "entry depend on its name and are exact only where the name is known (else marked '~').\n"
    "A damaged index is described on stderr and the exit code is 1.\n";

// Help for extract; the refusal of absolute and '..' names is left to extractionPath.
constexpr std::string_view kExtractHelp =
    "Usage: tsumugi-tool extract ARCHIVE --names FILE -o DIR\n"
    "\n"
    "Writes every entry of ARCHIVE whose name is listed in FILE (UTF-8, one per line) to DIR,\n"
    "under its name, with the bytes the engine's loader gives. Names that are absolute or\n"
    "contain '..' are refused. Entries without a listed name are counted on stderr.\n";

// Help for cat, which runs the same archive lookup and loose-file fallback as the engine by way of
// indexArchives and loadResource.
constexpr std::string_view kCatHelp =
    "Usage: tsumugi-tool cat GAME_DIR NAME\n"
    "\n"
    "Writes the bytes of resource NAME (UTF-8) to standard output exactly as the engine loads\n"
    "them for the game in GAME_DIR: from its archives arc0.dat .. arc8.dat,\n"
    "else from the loose file GAME_DIR/NAME.\n";

// Sixteen upper-case hexadecimal digits with leading zeros, e.g. 255 gives "00000000000000FF"; the
// seventeenth byte holds the terminator.
std::string hex64(uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016" PRIX64, v);
  return b;
}

// Names match exactly, case included; any other spelling gives an error that lists the four
// accepted names.
Result<EntryMode> modeNamed(std::string_view name) {
  if (name == "auto") return EntryMode::Auto;
  if (name == "packed") return EntryMode::Packed;
  if (name == "plain") return EntryMode::Plain;
  if (name == "scrambled") return EntryMode::Scrambled;
  return Error{"unknown mode \"" + std::string(name) + "\" (auto, packed, plain or scrambled)"};
}

// The files under `dir`, each with its engine name, sorted by name; `skip` is left out.
Result<std::vector<ArchiveMember>> collectMembers(const fs::path& dir, const fs::path& skip,
                                                  EntryMode mode) {
  // With an error_code, fs::equivalent returns false when skip does not exist yet, so on a first
  // pack every file is kept; only an existing archive inside DIR is left out.
  auto files = filesUnder(dir, [&](const fs::path& path) {
    std::error_code ec;
    return !fs::equivalent(path, skip, ec);
  });
  if (!files) return Error{files.error()};
  std::vector<ArchiveMember> members;
  for (const NamedFile& file : *files) {
    // A file over the limit, or one that cannot be read, stops the whole pack before anything is
    // written.
    auto bytes = platform::readWholeFile(file.path, kMaxInputFile - 1);
    if (!bytes) return Error{bytes.error()};
    // Every member gets the same mode, and all file contents are held in memory until the archive
    // is built.
    members.push_back({file.name, std::move(*bytes), mode});
  }
  return members;
}

int runPack(std::span<const std::string> args) {
  // -o and --output are both accepted, and -o wins when both are given.
  auto parsed = parseArguments(args, {"--layout", "--mode", "-o", "--output"});
  if (!parsed) return usageError("pack", parsed.error());
  const auto out = parsed->option("-o") ? parsed->option("-o") : parsed->option("--output");
  if (!out) return usageError("pack", "no archive given (-o ARCHIVE)");
  if (parsed->positional.size() != 1) return usageError("pack", "expected one folder DIR");
  // The defaults, legacy and auto, match those named in kPackHelp.
  auto layout = layoutNamed(parsed->option("--layout").value_or("legacy"));
  if (!layout) return usageError("pack", layout.error());
  auto mode = modeNamed(parsed->option("--mode").value_or("auto"));
  if (!mode) return usageError("pack", mode.error());
  const fs::path dir = parsed->positional[0];
  if (!fs::is_directory(dir)) return fail("pack", dir.string() + " is not a folder");

  // The output path is passed as the file to skip, so an older archive lying in DIR is not packed
  // into its replacement.
  auto members = collectMembers(dir, fs::path(*out), *mode);
  if (!members) return fail("pack", members.error());
  auto archive = buildArchive(*members, *layout);
  if (!archive) return fail("pack", archive.error());
  // The archive is built whole in memory and written in one atomic step, so any failure earlier
  // leaves the old ARCHIVE as it was.
  if (auto written = platform::writeFileAtomic(fs::path(*out), *archive); !written) {
    return fail("pack", written.error());
  }
  std::printf("%s: %zu files, %zu bytes\n", std::string(*out).c_str(), members->size(),
              archive->size());
  return kExitOk;
}

using NameMap = std::unordered_map<uint64_t, std::string>;

// Engine names by hash, from a names file.
Result<NameMap> namesByHash(const fs::path& file) {
  auto names = readNamesFile(file);
  if (!names) return Error{names.error()};
  NameMap byHash;
  for (const std::string& utf8 : *names) {
    auto name = engineName(utf8);
    if (!name) return Error{file.string() + ": " + name.error()};
    byHash.emplace(crc64_hash(*name), *name);
  }
  return byHash;
}

// The packed test comes first; among the rest, flags of 0 mean plain and any other value means
// scrambled.
const char* kindOf(uint8_t flags) {
  if (isPackedEntry(flags)) return "packed";
  return flags == 0 ? "plain" : "scrambled";
}

int runList(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {"--names"});
  if (!parsed) return usageError("list", parsed.error());
  if (parsed->positional.size() != 1) return usageError("list", "expected one ARCHIVE");
  const auto namesFile = parsed->option("--names");
  // Without --names the map is empty, so every name prints as "?" and every entry that is not
  // packed is marked '~'.
  auto loaded = namesFile ? namesByHash(fs::path(*namesFile)) : Result<NameMap>(NameMap{});
  if (!loaded) return fail("list", loaded.error());
  const NameMap& names = *loaded;
  const fs::path archive = parsed->positional[0];
  auto listing = readArchiveListing(archive, PayloadRule::ByFlags);
  if (!listing) return fail("list", archive.string() + ": " + listing.error());

  std::printf("%s: %s layout, %zu entries\n", archive.string().c_str(),
              listing->layout == ArchiveLayout::Acv1 ? "ACV1" : "legacy", listing->entries.size());
  std::printf("%-16s %5s %-9s %10s %10s %10s  %s\n", "HASH", "FLAGS", "KIND", "OFFSET", "SIZE",
              "UNPACKED", "NAME");
  for (const IndexRecord& r : listing->entries) {
    auto named = names.find(r.nameHash);
    uint32_t offset = r.offset;
    uint32_t size = r.storedSize;
    // Packed entries store their offset and size as they are; the others can only be shown exactly
    // once their name is known.
    const bool exact = isPackedEntry(r.flags) || named != names.end();
    // For entries that are not packed, the stored offset and size are XORed with values derived
    // from the entry's name, so the same XOR undoes them.
    if (!isPackedEntry(r.flags) && named != names.end()) {
      offset ^= nameOffsetByte(named->second);
      size ^= nameSizeByte(named->second);
    }
    std::printf("%s %5u %-9s %9" PRIu32 "%c %9" PRIu32 "%c %10" PRIu32 "  %s\n",
                hex64(r.nameHash).c_str(), r.flags, kindOf(r.flags), offset, exact ? ' ' : '~',
                size, exact ? ' ' : '~', r.unpackedSize,
                named != names.end() ? platform::engineToUtf8(named->second).c_str() : "?");
  }
  // The entries read before the damage are printed first, and only then does the damage set the
  // exit code to failure.
  if (!listing->problem.empty()) {
    return fail("list", archive.string() + " is damaged: " + listing->problem);
  }
  return kExitOk;
}

int runExtract(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {"--names", "-o", "--output"});
  if (!parsed) return usageError("extract", parsed.error());
  const auto out = parsed->option("-o") ? parsed->option("-o") : parsed->option("--output");
  const auto namesFile = parsed->option("--names");
  if (parsed->positional.size() != 1) return usageError("extract", "expected one ARCHIVE");
  if (!namesFile) return usageError("extract", "no names file given (--names FILE)");
  if (!out) return usageError("extract", "no folder given (-o DIR)");
  auto names = namesByHash(fs::path(*namesFile));
  if (!names) return fail("extract", names.error());

  const fs::path archive = parsed->positional[0];
  auto listing = readArchiveListing(archive, PayloadRule::ByFlags);
  if (!listing) return fail("extract", archive.string() + ": " + listing.error());
  // Opening just this archive lets loadResource return entries through the engine's own loader,
  // with any packing or scrambling undone.
  const std::vector<fs::path> one = {archive};
  openArchives(one);

  int status = kExitOk;
  size_t written = 0;
  size_t unnamed = 0;
  // The loop goes over the listed names rather than the index, and silently skips names whose hash
  // the archive lacks.
  for (const auto& [hash, name] : *names) {
    if (archiveIndex().find(hash) == nullptr) continue;
    // A refused name fails only that entry; the loop goes on and the failing status is kept.
    auto target = extractionPath(fs::path(*out), name);
    if (!target) {
      status = fail("extract", target.error());
      continue;
    }
    // A load failure sets the status but prints nothing here.
    Result<Bytes> bytes = loadResource(name);
    if (!bytes) {
      status = kExitBadInput;
      continue;
    }
    std::error_code ec;
    // An error creating the folders is ignored, because the write that follows fails and reports
    // it.
    fs::create_directories(target->parent_path(), ec);
    auto saved = platform::writeFileAtomic(*target, *bytes);
    if (!saved) {
      status = fail("extract", saved.error());
      continue;
    }
    ++written;
  }
  // Index entries whose hash matches no listed name are counted for the message on stderr, not
  // written.
  for (const IndexRecord& r : listing->entries) {
    if (!names->contains(r.nameHash)) ++unnamed;
  }
  std::printf("%zu files written to %s\n", written, std::string(*out).c_str());
  if (unnamed > 0) {
    std::fprintf(stderr, "tsumugi-tool extract: %zu entries have no name in %s\n", unnamed,
                 std::string(*namesFile).c_str());
  }
  // A damaged index sets a failing status even when every named entry was written.
  if (!listing->problem.empty()) {
    status = fail("extract", archive.string() + " is damaged: " + listing->problem);
  }
  return status;
}

int runCat(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {});
  if (!parsed) return usageError("cat", parsed.error());
  if (parsed->positional.size() != 2) return usageError("cat", "expected GAME_DIR and NAME");
  const fs::path game = parsed->positional[0];
  if (!fs::is_directory(game)) return fail("cat", game.string() + " is not a folder");
  auto name = engineName(parsed->positional[1]);
  if (!name) return fail("cat", name.error());
  // Sets the process-wide program folder before indexArchives, which reads the game's archives
  // from there.
  core::programFolder = game;
  indexArchives();
  Result<Bytes> bytes = loadResource(*name);
  if (!bytes) return kExitBadInput;
  // Output succeeds only if every byte is written and the flush succeeds; a short write is
  // reported like any other failure.
  const bool ok = std::fwrite(bytes->data(), 1, bytes->size(), stdout) == bytes->size() &&
                  std::fflush(stdout) == 0;
  return ok ? kExitOk : fail("cat", "cannot write to standard output");
}

// The four commands with their one-line summaries, help texts and handlers, in the order they are
// listed.
constexpr ToolCommand kArchiveCommands[] = {
    {"pack", "pack a folder into a numbered archive", kPackHelp, runPack},
    {"list", "list an archive's index", kListHelp, runList},
    {"extract", "write an archive's named entries to a folder", kExtractHelp, runExtract},
    {"cat", "print a game resource as the engine loads it", kCatHelp, runCat},
};

}  // namespace

// Returns a span over the static table, so it stays valid for the whole run.
std::span<const ToolCommand> archiveCommands() {
  return kArchiveCommands;
}

}  // namespace tsumugi::tool
