// Already-read tracking: the read flag of every text block of every loaded script (kept with the
// scripts' read marks), the file "already.dat" in the save folder that keeps them between runs,
// and the state of the text shown now. The settings read loads the file; `saveAlready` writes
// it; the message window marks each text line and applies the skip rules. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "script/script_files.h"

namespace tsumugi::text {

inline constexpr const char* kAlreadyReadFileName = "already.dat";

// The text of already.dat: per script "S" + key in base 32 + "=" + one digit per text block,
// CR LF; every loaded script, in key order.
std::string buildAlreadyReadText();

// Applies an already.dat text to the loaded scripts' read marks. A line whose key names no
// loaded script is handed to `unknownKey` with the key as the file writes it; a line that is
// not of the form S<key>=<digits> is skipped. Digits past the script's last block are ignored;
// blocks past the last digit keep their flags.
void applyAlreadyReadText(std::string_view text,
                          const std::function<void(std::string_view key)>& unknownKey);

// Reads already.dat from the save folder when it is there. A damaged file is reported, kept
// aside under the damaged name and not written over until it is.
void readAlreadyReadFile();
// saveAlready: writes already.dat atomically, the save folder made first. False (reported)
// when it could not be written.
bool saveAlready();

// The read and total text blocks of the loaded scripts.
struct ReadCounts {
  int read = 0;
  int total = 0;
};
ReadCounts readCounts();

// Whether the text shown now had been read before it was shown.
bool currentTextRead();
void setCurrentTextRead(bool read);

void resetAlreadyRead();

}  // namespace tsumugi::text
