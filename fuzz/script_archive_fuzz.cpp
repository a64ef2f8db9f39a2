// Arbitrary bytes as a game's script archive scripC.dat: the index, readScript of every listed
// script, line cutting, the line parser and the label scan. Input starting with a 0 byte is a
// script's text instead, packed as the start script, so the text paths are reached without the
// fuzzer having to forge scrambled zlib streams.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/process_state.h"
#include "resources/archive_writer.h"
#include "resources/resource_errors.h"
#include "script/script_files.h"
#include "script/user_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace tsumugi;

constexpr std::string_view kTitle = "Fuzz";

const fs::path& gameFolder() {
  static const fs::path folder = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path made = base / ("tsumugi_fuzz_scripts_" + std::to_string(::getpid()));
    fs::create_directories(made);
    core::programFolder = made;
    core::gameTitle = std::string(kTitle);
    script::setScriptErrorReporter([](const script::ScriptLoadError&) {});
    setResourceReporter([](std::string_view, bool) {});
    return made;
  }();
  return folder;
}

void writeArchive(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 0 && data[0] == 0) {
    ArchiveMember m{std::string(script::kStartScriptName),
                    std::vector<uint8_t>(data + 1, data + size), EntryMode::Packed};
    m.extraWordKey = script::scriptTitleKeyFor(kTitle);
    auto built = buildArchive(std::span(&m, 1), ArchiveLayout::Legacy);
    if (!built) __builtin_trap();
    bytes = std::move(*built);
  }
  std::FILE* f = std::fopen((gameFolder() / "scripC.dat").c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeArchive(data, size);
  script::loadScripts(false, /*keepGoing=*/true);

  // Every registered label points at a label line of its script, every read mark at a text line.
  script::ScriptLines lines;
  for (script::ScriptKey key : script::listedScripts()) {
    if (script::scriptDisplayName(key) == nullptr) continue;
    if (!script::readScript(key, lines)) __builtin_trap();
    for (const auto& [hash, label] : script::labelTable()) {
      if (label.scriptKey != key) continue;
      if (label.line < 0 || static_cast<size_t>(label.line) >= lines.size()) __builtin_trap();
      if (script::classifyLine(lines[label.line].front()) != script::LineClass::Label) {
        __builtin_trap();
      }
    }
    for (const auto& [line, mark] : *script::findReadMarks(key)) {
      if (line < 0 || static_cast<size_t>(line) >= lines.size()) __builtin_trap();
      if (script::classifyLine(lines[line].front()) != script::LineClass::Text) __builtin_trap();
    }
  }
  script::resetScriptFiles();
  script::setScriptErrorReporter([](const script::ScriptLoadError&) {});
  script::resetUserCommands();
  return 0;
}
