// Arbitrary bytes as another game's settings file offered for the take-over: unpacked with its
// length bound, parsed and applied as the take-over applies it (settings only).
#include <cstddef>
#include <cstdint>
#include <span>

#include "script/variables.h"
#include "settings/game_settings.h"
#include "settings/key_value_text.h"
#include "settings/settings_text.h"
#include "settings/take_over.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = settings::unpackSettingsFile(std::span(data, size));
  if (!text) return 0;
  if (text->size() > settings::kMaxTakeOverFileBytes) __builtin_trap();
  settings::KeyValueText kv = settings::parseKeyValueText(*text);
  settings::GameSettings s;
  script::VariableStore variables;
  settings::applySettingsText(kv, s, settings::SettingsSource::OtherGame, variables);
  // A take-over never brings save protection or variables along.
  size_t named = 0;
  variables.forEachInt("", [&](const std::string&, int32_t) { ++named; });
  variables.forEachString("", [&](const std::string&, const std::string&) { ++named; });
  if (s.saveProtect != settings::GameSettings{}.saveProtect || named != 0) __builtin_trap();
  return 0;
}
