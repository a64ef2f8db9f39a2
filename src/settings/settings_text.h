// The settings text: the key = value lines that the settings file holds, built from the
// settings record, the save-protect flags and the script's "s_" variables, and applied back
// to them from a parsed text. The settings file module calls these; they touch no files.
// Main thread (they read and write the variable store).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/game_settings.h"
#include "settings/key_value_text.h"

namespace tsumugi::script {
class VariableStore;
}

namespace tsumugi::settings {

// The whole text, in its fixed order, with "\r\n" line ends. totalSeconds is the play time to
// store (the stored total plus this run's seconds).
std::string buildSettingsText(const GameSettings& s, uint32_t totalSeconds,
                              const script::VariableStore& variables);

// Whose file the text came from: the game's own file restores everything; another game's
// (the take-over) never brings save protection or script variables along.
enum class SettingsSource { OwnFile, OtherGame };

// Stores every key present in the text into the record (a missing key leaves its field as it
// is; a number that does not parse reads as 0), then, for the own file, the save-protect flags
// and the "Integer" and "String" variables, reading every line of a repeated list key. An item
// that is damaged is skipped alone; the returned texts describe each one (empty: nothing was
// skipped).
std::vector<std::string> applySettingsText(const KeyValueText& text, GameSettings& s,
                                           SettingsSource source, script::VariableStore& variables);

}  // namespace tsumugi::settings
