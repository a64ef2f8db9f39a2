// The settings take-over: a game that keeps its saves in the user's data folder and has no
// settings file there yet may start from the settings of another game of the same brand, a
// sibling folder below the brand folder whose save folder holds a settings file. This module
// finds those siblings, reads the chosen one's file as outside data (bounded, no symbolic
// links, never half applied) and hands the choice to the chooser that start-up installs (the
// take-over window); loadSetting runs it. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "settings/game_settings.h"

namespace tsumugi::settings {

// A sibling's folder name is listed only when it is valid UTF-8 of at most this many bytes
// without control characters.
inline constexpr size_t kMaxTakeOverNameBytes = 63;
// At most this many siblings are listed, from at most this many entries of the brand folder.
inline constexpr size_t kMaxTakeOverCandidates = 256;
inline constexpr size_t kMaxBrandFolderEntries = 4096;
// A settings file larger than this on disk, or unpacking to more, is not a settings file.
inline constexpr uint32_t kMaxTakeOverFileBytes = uint32_t{1} << 20;

// The sibling games below brandDir: the names of the folders NAME for which
// brandDir/NAME/saveFolder/settinC.dat is a regular file, none of the three a symbolic link,
// the file no larger than kMaxTakeOverFileBytes, NAME not ownFolder. Sorted by name. A brand
// folder that cannot be listed gives none.
std::vector<std::string> findTakeOverCandidates(const std::filesystem::path& brandDir,
                                                std::string_view saveFolder,
                                                std::string_view ownFolder);

// The text of a packed settings file: a 32-bit little-endian unpacked length, then a zlib
// stream that unpacks to exactly that many bytes (at most kMaxTakeOverFileBytes).
Result<std::string> unpackSettingsFile(std::span<const uint8_t> bytes);

// Another game's settings applied over `base`: the file is read without following a symbolic
// link, unpacked and parsed; every key it holds is taken, a key it lacks keeps its value in
// `base`. Only the settings come along, never save protection or script variables.
Result<GameSettings> readOtherGameSettings(const std::filesystem::path& file,
                                           const GameSettings& base);

// The take-over window: offered the candidates' names, it returns the one the player chose and
// confirmed, or empty; it sets core::quitRequest when the player ends the game there.
using TakeOverChooser = std::function<std::string(const std::vector<std::string>& candidates)>;
// Start-up installs the window; without a chooser no take-over is offered.
void setTakeOverChooser(TakeOverChooser chooser);

// Offers the siblings below brandDir to the chooser and returns the chosen folder name, or
// empty when there is none, no chooser, or the player chose none (or quit).
std::string offerTakeOver(const std::filesystem::path& brandDir);

void resetTakeOver();

}  // namespace tsumugi::settings
