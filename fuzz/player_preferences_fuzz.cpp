// Arbitrary bytes as the player preferences file: parsed, written out and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/player_preferences.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  settings::PlayerPreferences p = settings::parsePlayerPreferences(text);
  settings::PlayerPreferences again =
      settings::parsePlayerPreferences(settings::playerPreferencesText(p));
  if (again.reduceMotion != p.reduceMotion) __builtin_trap();
  return 0;
}
