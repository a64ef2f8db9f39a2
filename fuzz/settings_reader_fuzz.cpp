// Arbitrary bytes as a settings text: parsed, applied to a settings record and a variable
// store as the game's own file, written out and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/variables.h"
#include "settings/game_settings.h"
#include "settings/key_value_text.h"
#include "settings/settings_text.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  settings::KeyValueText kv = settings::parseKeyValueText(text);
  if (kv.size() > size) __builtin_trap();

  settings::GameSettings s;
  script::VariableStore variables;
  settings::applySettingsText(kv, s, settings::SettingsSource::OwnFile, variables);
  for (const std::string* field : {&s.FontFile, &s.CursorFile, &s.WallPaper}) {
    if (field->size() > settings::kMaxSettingText) __builtin_trap();
  }

  std::string written = settings::buildSettingsText(s, s.TotalTime, variables);
  settings::GameSettings again;
  script::VariableStore againVariables;
  settings::applySettingsText(settings::parseKeyValueText(written), again,
                              settings::SettingsSource::OwnFile, againVariables);
  // Numbers and flags survive a write and a read whatever the input was.
  if (again.TotalTime != s.TotalTime || again.BgmVolume != s.BgmVolume ||
      again.FontColor1 != s.FontColor1 || again.saveProtect != s.saveProtect) {
    __builtin_trap();
  }
  return 0;
}
