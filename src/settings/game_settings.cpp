/*
 * Holds the one GameSettings record of the process in a function-local static and adds the helpers
 * that need code: confirmation-flag lookup by number through a member-pointer table, byte-limited
 * cutting of engine text, and the play-time total.
 */
#include "settings/game_settings.h"

#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "resources/double_byte.h"

namespace tsumugi::settings {
namespace {

GameSettings& record() {
  static GameSettings settings;
  return settings;
}

// The stored flags in field order, so a table position equals its flag number; the array's length
// gives kStoredConfirmFlags (12).
constexpr int32_t GameSettings::*kConfirmFields[] = {
    &GameSettings::ConfirmSave,   &GameSettings::ConfirmLoad,  &GameSettings::ConfirmQSave,
    &GameSettings::ConfirmQLoad,  &GameSettings::ConfirmMove,  &GameSettings::ConfirmDelete,
    &GameSettings::ConfirmBack,   &GameSettings::ConfirmNext,  &GameSettings::ConfirmFormat,
    &GameSettings::ConfirmReplay, &GameSettings::ConfirmTitle, &GameSettings::ConfirmExit,
};
constexpr int kStoredConfirmFlags = sizeof(kConfirmFields) / sizeof(kConfirmFields[0]);

}  // namespace

std::string GameSettings::defaultFontFile() {
  static const std::string face = platform::engineText(u8"ＭＳ ゴシック");
  return face;
}

GameSettings& gameSettings() {
  return record();
}

void resetGameSettings() {
  record() = GameSettings{};
}

int32_t& confirmFlag(GameSettings& s, int index) {
  // Masking keeps any index in 0..15, even a negative one: 17 gives 1 (ConfirmLoad), 13 gives
  // confirmExtra[1], -1 gives confirmExtra[3].
  int flag = index & (kConfirmFlags - 1);
  if (flag < kStoredConfirmFlags) return s.*kConfirmFields[flag];
  return s.confirmExtra[static_cast<size_t>(flag - kStoredConfirmFlags)];
}

std::string limitText(std::string_view text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    size_t width = isLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + width > maxBytes) break;
    end += width;
  }
  // A lead byte in the last position makes end one past the text's size without passing maxBytes,
  // so end is capped here.
  return std::string(text.substr(0, std::min(end, text.size())));
}

uint32_t totalPlaySeconds() {
  // Unsigned arithmetic: the tick count wraps after 49 days and the difference stays right.
  return record().TotalTime + (platform::timeGetTime() - core::startTick) / 1000u;
}

}  // namespace tsumugi::settings
