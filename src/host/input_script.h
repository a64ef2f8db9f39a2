// Scripted input files (`--input FILE`) and session recordings (`--record FILE`): one event
// per line, "TIME VERB ARGS", TIME in milliseconds of the engine clock since start, '#'
// starting a comment. The parser reads outside data, so it is bounded and reports the first
// malformed line by number; the formatter writes the same format back, so a recording can be
// replayed. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::host {

enum class InputVerb {
  Move,        // a = x, b = y (window client coordinates)
  ButtonDown,  // a = 0 left, 1 right, 2 middle
  ButtonUp,    // a = button
  Wheel,       // a = notches, positive away from the player
  KeyDown,     // a = virtual-key code
  KeyUp,       // a = virtual-key code
  Drop,        // text = path
  FocusLost,
  FocusGained,
  Minimise,
  Restore,
  Close,
  Menu,     // a = menu item id
  Dialog,   // text = button label
  Snap,     // text = PNG path
  Display,  // the display configuration changed
  Quit,
  PadDown,  // a = SDL's button number
  PadUp,    // a = button
  PadAxis,  // a = SDL's axis number, b = -32768..32767
};

struct InputEvent {
  uint32_t time = 0;
  InputVerb verb = InputVerb::Quit;
  int a = 0;
  int b = 0;
  std::string text;
  int line = 0;  // 1-based line in the file it came from
  bool operator==(const InputEvent&) const = default;
};

// The limits of one file, so that a damaged file cannot exhaust memory.
constexpr size_t kMaxInputFileBytes = 16u << 20;
constexpr size_t kMaxInputLineBytes = 4096;

// Parses a whole file. Errors read "line N: what is wrong".
Result<std::vector<InputEvent>> parseInputScript(std::string_view text);

// One line (without the line feed) for an event.
std::string formatInputEvent(const InputEvent& event);

// Key names of the format and their virtual-key codes; 0 / empty when unknown.
uint32_t virtualKeyFromName(std::string_view name);
std::string_view keyNameOf(uint32_t virtualKey);

}  // namespace tsumugi::host
