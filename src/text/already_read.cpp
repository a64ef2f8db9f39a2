/*
 * Keeps track of which script lines the player has read, between sessions. buildAlreadyReadText
 * writes one text line per read-mark table, made of 'S', the key, '=' and one '0' or '1' per mark.
 * applyAlreadyReadText parses that text back into the live tables. readAlreadyReadFile and
 * saveAlready move the text through a zlib-packed file in the save directory. If a damaged file
 * could not be put aside, saving stops until a good read or a reset.
 */
#include "text/already_read.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/errors.h"
#include "platform/text_edge.h"
#include "resources/file_loading.h"
#include "resources/number_text.h"
#include "settings/save_location.h"
#include "settings/settings_file.h"

namespace tsumugi::text {
namespace {

namespace fs = std::filesystem;

// Passed alike to loadDataZlib and saveDataZlib, so reading and writing must keep using the same
// value.
constexpr int kPacked = 1;

bool textRead = false;
// A damaged file that could not be put aside stays where it is: it is not written over.
bool keepDamagedFile = false;

std::string fileName() {
  return settings::saveDirText() + kAlreadyReadFileName;
}

fs::path filePath() {
  return settings::saveDir() / kAlreadyReadFileName;
}

}  // namespace

std::string buildAlreadyReadText() {
  std::vector<std::pair<script::ScriptKey, const script::ReadMarkTable*>> scripts;
  script::forEachReadMarkTable([&](script::ScriptKey key, script::ReadMarkTable& marks) {
    scripts.emplace_back(key, &marks);
  });
  // Sorting by key makes the output independent of the order in which forEachReadMarkTable visits
  // the tables.
  std::sort(scripts.begin(), scripts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [key, marks] : scripts) {
    text += 'S';
    text += ulltos32(key);
    text += '=';
    // Digits follow the table's own iteration order, not line numbers; applyAlreadyReadText gives
    // them back in that same order.
    for (const auto& [line, mark] : *marks) text += mark.read ? '1' : '0';
    text += "\r\n";
  }
  return text;
}

void applyAlreadyReadText(std::string_view text,
                          const std::function<void(std::string_view key)>& unknownKey) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    // Skips lines with no 'S' prefix, no '=' or an empty key: in "S=101" the '=' sits at index 1,
    // so equals < 2.
    if (line.size() < 2 || line[0] != 'S' || equals == std::string_view::npos || equals < 2) {
      continue;
    }
    const std::string_view keyText = line.substr(1, equals - 1);
    // Keys with no table are reported through unknownKey and their digits are dropped.
    script::ReadMarkTable* marks = script::findReadMarks(stoull32(keyText));
    if (marks == nullptr) {
      unknownKey(keyText);
      continue;
    }
    std::string_view digits = line.substr(equals + 1);
    auto mark = marks->begin();
    for (char digit : digits) {
      // Stops at the first non-digit or when the table runs out. Marks beyond the digits keep
      // their current value, and any digit other than '0' counts as read.
      if (mark == marks->end() || digit < '0' || digit > '9') break;
      mark->second.read = digit != '0';
      ++mark;
    }
  }
}

void readAlreadyReadFile() {
  std::error_code ec;
  // With no file, nothing is applied and keepDamagedFile keeps its value.
  if (!fs::is_regular_file(filePath(), ec)) return;
  Result<Bytes> bytes = loadDataZlib(fileName(), kPacked);
  if (!bytes) {
    // The loader has told the player; what may still be rescued is kept.
    keepDamagedFile = settings::keepDamagedFileAside(
                          fileName(), filePath(),
                          platform::engineText(u8" は壊れているため既読を引き継ぎません。"))
                          .empty();
    return;
  }
  // A good read lifts the block on saving.
  keepDamagedFile = false;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  applyAlreadyReadText(text, [](std::string_view key) {
    core::errorBox(std::string(key) + platform::engineText(u8" が存在しなくなっています"));
  });
}

bool saveAlready() {
  if (keepDamagedFile) {
    core::errorBox(fileName() +
                   platform::engineText(u8" は壊れているため、上書きせずに残しています"));
    return false;
  }
  std::error_code ec;
  // Any error here is ignored; saveDataZlib's result reports whether the save worked.
  fs::create_directories(filePath().parent_path(), ec);
  const std::string text = buildAlreadyReadText();
  return saveDataZlib(fileName(), kPacked, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint32_t>(text.size()));
}

ReadCounts readCounts() {
  ReadCounts counts;
  script::forEachReadMarkTable([&](script::ScriptKey, script::ReadMarkTable& marks) {
    for (const auto& [line, mark] : marks) {
      ++counts.total;
      if (mark.read) ++counts.read;
    }
  });
  return counts;
}

bool currentTextRead() {
  return textRead;
}

void setCurrentTextRead(bool read) {
  textRead = read;
}

// Clears only the flags; the read marks themselves are left as they are.
void resetAlreadyRead() {
  textRead = false;
  keepDamagedFile = false;
}

}  // namespace tsumugi::text
