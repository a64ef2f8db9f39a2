/*
 * Implements the save-related script commands and registers them by name in kSaveCommands. Slot
 * files are located through slotPath (the save folder plus slotFileName), read through
 * readSlotFile and written through saveDataZlib. The commands also read and change the shared
 * saveState and the game settings' protect flags. Failures are reported through core::errorc with
 * the script position, and the command then returns with its output left as it was.
 */
#include "save/save_commands.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/save_link.h"
#include "platform/text_edge.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "save/save_state.h"
#include "save/slot_files.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "script/messages.h"
#include "settings/game_settings.h"
#include "settings/save_location.h"

namespace tsumugi::save {
namespace {

namespace fs = std::filesystem;
using script::command;
using script::CommandRow;
using script::OutInt;
using script::OutText;

void report(std::string_view text) {
  core::errorc(text, 1);
}

std::string shownPath(const fs::path& path) {
  return platform::utf8ToEngine(path.string());
}

// The error_code overloads turn a missing file or a failed query into nullopt instead of an
// exception. A folder with the slot's name also counts as missing.
std::optional<fs::file_time_type> writeTime(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

void makeSave() {
  makeSnapshot();
}

void clearSave() {
  saveState().current.clear();
}

void saveSave(int64_t slot, int32_t compressed) {
  const fs::path folder = settings::saveDir();
  std::error_code ec;
  // The result of create_directories is ignored: the is_directory check alone decides, so a folder
  // that already exists passes.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    report(shownPath(folder) + "\nFailed to Create Folder");
    return;
  }
  const std::string content = slotContent();
  // The size limit is checked before anything is written, so an oversized slot never reaches the
  // file.
  if (content.size() > kMaxSlotTextBytes) {
    report(script::msg(script::Msg::StringTooLong));
    return;
  }
  // The writer reports its own failures; a failed write leaves the old slot whole.
  saveDataZlib(settings::saveDirText() + slotFileName(slot, compressed != 0), compressed,
               reinterpret_cast<const uint8_t*>(content.data()),
               static_cast<uint32_t>(content.size()));
}

void loadSave(int64_t slot, int32_t compressed) {
  const fs::path path = slotPath(slot, compressed != 0);
  Result<std::string> text = readSlotFile(path, compressed != 0);
  if (!text) {
    report(text.error());
    return;
  }
  restoreSlotText(*text, shownPath(path));
}

void existSave(int64_t slot, int32_t compressed, OutInt& exists) {
  std::error_code ec;
  // is_regular_file reports a folder with the slot's name as absent. Any query error also gives 0.
  exists = fs::is_regular_file(slotPath(slot, compressed != 0), ec) ? 1 : 0;
}

void deleteSave(int64_t slot, int32_t compressed, OutInt& result) {
  std::error_code ec;
  // fs::remove returns false when there was no file, so a missing slot gives -1 just as a failed
  // removal does.
  result = fs::remove(slotPath(slot, compressed != 0), ec) && !ec ? 0 : -1;
}

// The last-write time in local time, "YYYY/MM/DD hh:mm:ss"; "" for a missing slot.
void getSaveTime(int64_t slot, int32_t compressed, OutText& text) {
  std::optional<fs::file_time_type> time = writeTime(slotPath(slot, compressed != 0));
  if (!time) {
    text = "";
    return;
  }
  // The file clock is converted to the system clock so that it can become a time_t for
  // localtime_r.
  const auto system = std::chrono::file_clock::to_sys(*time);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  text = buffer;
}

// The slot number a file of the save folder is named for, when its name is exactly what
// slotFileName gives for it with this extension.
std::optional<int64_t> slotOfName(const std::string& name, bool compressed) {
  constexpr std::string_view kPrefix = "save";
  // The name needs the prefix, at least one character and four more, which are taken as the
  // extension. For a 10-character name "save12" plus four, the digits are substr(4, 10-4-4), which
  // is "12".
  if (name.size() < kPrefix.size() + 5 || !name.starts_with(kPrefix)) return std::nullopt;
  const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 4);
  // At most 18 characters keeps slot*10 + digit below INT64_MAX.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t slot = 0;
  size_t i = digits[0] == '-' ? 1 : 0;
  if (i == digits.size()) return std::nullopt;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    slot = slot * 10 + (digits[i] - '0');
  }
  if (digits[0] == '-') slot = -slot;
  // The round trip makes slotFileName's output the only accepted spelling. A name that parses but
  // differs from it, such as one with another extension or another way of writing the number, is
  // skipped.
  if (slotFileName(slot, compressed) != name) return std::nullopt;
  return slot;
}

// The slot in first..last whose file was written last; of equal times the lower slot; -1 when
// none exists. The save folder is listed once, whatever the range.
void getSaveNew(int64_t first, int64_t last, int32_t compressed, OutInt& newest) {
  int64_t best = -1;
  fs::file_time_type bestTime{};
  std::error_code ec;
  // Iteration stops at the first error, so a missing save folder leaves best at -1.
  for (fs::directory_iterator it(settings::saveDir(), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::optional<int64_t> slot = slotOfName(it->path().filename().string(), compressed != 0);
    if (!slot || *slot < first || *slot > last) continue;
    std::optional<fs::file_time_type> time = writeTime(it->path());
    if (!time) continue;
    if (best == -1 || *time > bestTime || (*time == bestTime && *slot < best)) {
      best = *slot;
      bestTime = *time;
    }
  }
  // The slot is narrowed to int32_t for the script output.
  newest = static_cast<int32_t>(best);
}

void setSaveText(std::string_view text) {
  saveState().comment.assign(text);
}

void getSaveText(OutText& text) {
  text = saveState().comment;
}

void loadSaveText(int64_t slot, int32_t compressed, OutText& comment) {
  Result<std::string> text = readSlotFile(slotPath(slot, compressed != 0), compressed != 0);
  if (!text) {
    report(text.error());
    return;
  }
  auto parsed = core::Snapshot::parse(*text);
  std::optional<std::string_view> value;
  if (parsed) value = parsed->value("Comment");
  if (!value) {
    report(platform::engineText(u8"コメントがありません"));
    return;
  }
  comment = *value;
}

std::optional<size_t> protectIndex(int32_t slot) {
  // Valid indices are 0 to kSaveProtectFlags-1. Anything else is reported and the caller does
  // nothing.
  if (slot >= 0 && slot < settings::kSaveProtectFlags) return static_cast<size_t>(slot);
  report(std::to_string(slot) + platform::engineText(u8" セーブ番号が不正です (0-99)"));
  return std::nullopt;
}

// Mode 0 clears the slot's flag, 1 sets it, anything else toggles it.
void setSaveProtect(int32_t slot, int32_t mode) {
  std::optional<size_t> i = protectIndex(slot);
  if (!i) return;
  uint8_t& flag = settings::gameSettings().saveProtect[*i];
  flag = mode == 0 ? 0 : mode == 1 ? 1 : (flag != 0 ? 0 : 1);
}

void getSaveProtect(int32_t slot, OutInt& value) {
  std::optional<size_t> i = protectIndex(slot);
  // For an invalid slot the error is reported and `value` keeps what it held.
  if (i) value = settings::gameSettings().saveProtect[*i];
}

void pushSave(int32_t append, std::optional<std::string_view> label) {
  // An absent label is passed on as an empty view.
  pushSnapshot(append, label.value_or(std::string_view()));
}

void popSave(int32_t n) {
  // -1 and every larger count go on to popSnapshot; only counts below -1 are refused.
  if (n < -1) {
    report(std::to_string(n) + platform::engineText(u8" popSave の引数が不正です"));
    return;
  }
  popSnapshot(n);
}

void setSaveFlag(int32_t value) {
  core::setSaveFlag(value);
}

void fileJump(std::string_view file, int32_t line) {
  // Line numbers are 1-based here and 0 is refused. The target is stored 0-based under the file's
  // crc64_hash, taken over its exact bytes.
  if (file.empty() || line == 0) {
    report(platform::engineText(u8"ファイルか行数が不正です"));
    return;
  }
  script::setFastForwardTarget(script::SavedPosition{crc64_hash(file), line - 1},
                               script::kFastForwardToLine);
}

constexpr CommandRow kSaveCommands[] = {
    command<makeSave>("makeSave"),
    command<clearSave>("clearSave"),
    command<saveSave>("saveSave"),
    command<loadSave>("loadSave"),
    command<existSave>("existSave"),
    command<deleteSave>("deleteSave"),
    command<getSaveTime>("getSaveTime"),
    command<getSaveNew>("getSaveNew"),
    command<setSaveText>("setSaveText"),
    command<getSaveText>("getSaveText"),
    command<loadSaveText>("loadSaveText"),
    command<setSaveProtect>("setSaveProtect"),
    command<getSaveProtect>("getSaveProtect"),
    command<pushSave>("pushSave"),
    command<popSave>("popSave"),
    command<setSaveFlag>("setSaveFlag"),
    command<fileJump>("fileJump"),
};

}  // namespace

// Defined outside the unnamed namespace so other files can use it. Every slot lookup by the
// commands above goes through it.
fs::path slotPath(int64_t slot, bool compressed) {
  return settings::saveDir() / slotFileName(slot, compressed);
}

std::span<const CommandRow> saveCommands() {
  return kSaveCommands;
}

}  // namespace tsumugi::save
