// A text of the interface in both of its languages (UTF-8), and the one the player reads: the
// native text when the engine runs in its native language, else the English one. Used by the
// menus and the launch dialog on the main thread.
#pragma once

#include "core/process_state.h"

namespace tsumugi::host {

struct Text {
  const char8_t* english;
  const char8_t* native;
};

inline const char* pick(const Text& t) {
  return reinterpret_cast<const char*>(core::nativeLanguage == 1 ? t.native : t.english);
}

}  // namespace tsumugi::host
