/*
 * Finds sibling game folders under a brand folder whose save folder holds a settings file, and
 * lets the installed chooser pick one. offerTakeOver lists the candidates, calls the chooser and
 * accepts only an offered name. readOtherGameSettings then checks the path again, reads the file
 * within a size bound, unpacks it and applies it over a copy of the settings. setTakeOverChooser
 * sets the shared chooser and resetTakeOver clears it.
 */
#include "settings/take_over.h"

#include <algorithm>

#include "core/byte_reader.h"
#include "core/inflate.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "script/variables.h"
#include "settings/key_value_text.h"
#include "settings/save_location.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

// A function-local static holds the installed chooser, and an empty std::function means none is
// installed.
TakeOverChooser& chooser() {
  static TakeOverChooser installed;
  return installed;
}

// Whether `name` is shown as it is: valid UTF-8 (shortest forms, no surrogates), no control
// characters, short enough for the list.
bool listableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTakeOverNameBytes) return false;
  size_t i = 0;
  while (i < name.size()) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte picks the length: 0xC2–0xDF gives 2, 0xE0–0xEF gives 3, 0xF0 and up gives 4.
    // Bytes 0x80–0xC1 give 0, which rejects stray continuation bytes and overlong two-byte leads.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || b > 0xF4 || i + length > name.size()) return false;
    // The mask keeps the lead's payload bits. For C3 A9 the length is 2, so the mask is 0x1F and
    // the code starts at 3; then 3 << 6 | 0x29 gives 0xE9.
    uint32_t code = b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto c = static_cast<unsigned char>(name[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, code points past U+10FFFF, surrogates, and the
    // C1 controls U+0080–U+009F.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code < 0xA0)) {
      return false;
    }
    i += length;
  }
  return true;
}

// A real folder or file, never a symbolic link: a sibling must not lead out of the brand folder.
bool isPlain(const fs::path& path, fs::file_type type) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() == type;
}

}  // namespace

std::vector<std::string> findTakeOverCandidates(const fs::path& brandDir,
                                                std::string_view saveFolder,
                                                std::string_view ownFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(brandDir, fs::directory_options::skip_permission_denied, ec);
  // seen counts every entry examined, skipped ones included, so a huge brand folder stops after
  // kMaxBrandFolderEntries. An iteration error also ends the loop, keeping the names found so far.
  size_t seen = 0;
  for (; !ec && it != fs::directory_iterator() && seen < kMaxBrandFolderEntries;
       it.increment(ec), ++seen) {
    const fs::path& sibling = it->path();
    std::string name = sibling.filename().string();
    if (name == ownFolder || !listableName(name)) continue;
    if (!isPlain(sibling, fs::file_type::directory)) continue;
    fs::path saves = sibling / saveFolder;
    if (!isPlain(saves, fs::file_type::directory)) continue;
    fs::path file = saves / kSettingsFileName;
    if (!isPlain(file, fs::file_type::regular)) continue;
    std::error_code sizeError;
    uintmax_t size = fs::file_size(file, sizeError);
    if (sizeError || size > kMaxTakeOverFileBytes) continue;
    names.push_back(std::move(name));
  }
  // Sorting before the cut keeps the alphabetically first names, whatever order the directory
  // listed them in.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxTakeOverCandidates) names.resize(kMaxTakeOverCandidates);
  return names;
}

Result<std::string> unpackSettingsFile(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  const uint32_t unpacked = reader.readU32Le();
  if (reader.failed()) return Error{"it is shorter than its length field"};
  // The length is capped before the buffer is allocated, so a forged header cannot ask for more
  // than kMaxTakeOverFileBytes.
  if (unpacked > kMaxTakeOverFileBytes) {
    return Error{"it claims " + std::to_string(unpacked) + " bytes of settings"};
  }
  std::string text(unpacked, '\0');
  auto out = std::span(reinterpret_cast<uint8_t*>(text.data()), text.size());
  auto inflated = inflateZlib(reader.rest(), out);
  if (!inflated) return Error{"its compressed data is damaged (" + inflated.error() + ")"};
  // A stream that ends early is refused. For example, a header of 1000 with only 900 bytes
  // inflated fails here rather than being parsed with trailing zero bytes.
  if (inflated->written != unpacked) {
    return Error{"it unpacks to " + std::to_string(inflated->written) + " bytes instead of " +
                 std::to_string(unpacked)};
  }
  return text;
}

Result<GameSettings> readOtherGameSettings(const fs::path& file, const GameSettings& base) {
  // The window may have been open a while: the sibling's folders are checked again.
  const fs::path saves = file.parent_path();
  if (!isPlain(file, fs::file_type::regular) || !isPlain(saves, fs::file_type::directory) ||
      !isPlain(saves.parent_path(), fs::file_type::directory)) {
    return Error{"it is not a plain file in plain folders"};
  }
  auto bytes = platform::readWholeFile(file, kMaxTakeOverFileBytes);
  if (!bytes) return Error{bytes.error()};
  auto text = unpackSettingsFile(*bytes);
  if (!text) return Error{text.error()};
  // Keys are applied to a copy, so a failure above leaves the caller's record untouched.
  GameSettings taken = base;
  // Another game's file brings no variables; the store is only there to satisfy the reader.
  script::VariableStore unused;
  applySettingsText(parseKeyValueText(*text), taken, SettingsSource::OtherGame, unused);
  return taken;
}

void setTakeOverChooser(TakeOverChooser installed) {
  chooser() = std::move(installed);
}

std::string offerTakeOver(const fs::path& brandDir) {
  if (!chooser()) return {};
  const fs::path own = documentDir().filename();
  std::vector<std::string> candidates =
      findTakeOverCandidates(brandDir, saveFolderName(), own.string());
  if (candidates.empty()) return {};
  std::string chosen = chooser()(candidates);
  if (core::quitRequest != 0) return {};
  // The chooser may only pick one of the names it was offered.
  if (std::find(candidates.begin(), candidates.end(), chosen) == candidates.end()) return {};
  return chosen;
}

void resetTakeOver() {
  chooser() = nullptr;
}

}  // namespace tsumugi::settings
