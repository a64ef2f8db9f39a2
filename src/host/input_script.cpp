/*
 * Turns the text of an input script into a list of timed events, and turns events back into lines
 * of the same text. parseInputScript cuts the text into lines, strips comments and blanks, and
 * hands each line to parseLine. parseLine reads the time, then the verb, then checks that verb's
 * arguments and ranges; the first bad line stops the whole parse. virtualKeyFromName and keyNameOf
 * translate key names in both directions through the letter, digit and function-key rules and the
 * named-key table. formatInputEvent uses them and the button names, so its lines parse back to the
 * same verb and arguments.
 */
#include "host/input_script.h"

#include <charconv>

#include "core/byte_reader.h"
#include "platform/gamepad.h"

namespace tsumugi::host {
namespace {

// One entry of the table that both key lookups search in order; the first match wins either way.
struct NamedKey {
  std::string_view name;
  uint32_t vk;
};

constexpr NamedKey kNamedKeys[] = {
    {"Return", 0x0D},   {"Escape", 0x1B}, {"Space", 0x20},  {"Tab", 0x09},  {"Backspace", 0x08},
    {"Left", 0x25},     {"Up", 0x26},     {"Right", 0x27},  {"Down", 0x28}, {"Control", 0x11},
    {"Shift", 0x10},    {"Alt", 0x12},    {"Home", 0x24},   {"End", 0x23},  {"PageUp", 0x21},
    {"PageDown", 0x22}, {"Insert", 0x2D}, {"Delete", 0x2E},
};

// Indexed by position, so buttonIndex and formatInputEvent agree on the button numbers only while
// this order stays.
constexpr std::string_view kButtons[] = {"left", "right", "middle"};

// Line feeds are not blanks here, because parseInputScript splits on them first; '\r' is a blank,
// so trim removes the carriage return from a CRLF line.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the next blank-separated word.
std::string_view nextWord(std::string_view& rest) {
  // Trimming before and after leaves rest starting at the next word, and callers take an empty
  // rest to mean the line has no more arguments.
  rest = trim(rest);
  size_t end = 0;
  while (end < rest.size() && !isSpace(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest = trim(rest.substr(end));
  return word;
}

// True only when the whole word is a number in T's range: "+12" gives 12, "12a" fails because
// from_chars stops before the 'a', and "-1" fails for an unsigned T.
template <typename T>
bool parseNumber(std::string_view word, T& out) {
  if (word.empty()) return false;
  const char* begin = word.data();
  // from_chars accepts no leading plus sign, so it is skipped here by hand.
  if (word.front() == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, word.data() + word.size(), out);
  return ec == std::errc() && ptr == word.data() + word.size();
}

// Returns -1 for anything but the three exact lowercase names, and callers treat that as a parse
// error.
int buttonIndex(std::string_view word) {
  for (int i = 0; i < 3; ++i) {
    if (word == kButtons[i]) return i;
  }
  return -1;
}

Error lineError(int line, std::string_view what) {
  return Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

// Parses one trimmed line with its comment removed. Each verb branch sets e.verb only on success
// and requires rest to be empty after its arguments, so trailing words are errors rather than
// ignored.
Result<InputEvent> parseLine(std::string_view text, int lineNumber) {
  InputEvent e;
  e.line = lineNumber;
  std::string_view rest = text;
  std::string_view timeWord = nextWord(rest);
  // The time goes into an unsigned 32-bit field, so a negative or over-large time fails here.
  if (!parseNumber(timeWord, e.time)) {
    return lineError(lineNumber, "the time \"" + std::string(timeWord) + "\" is not a number");
  }
  std::string_view verb = nextWord(rest);
  // Both lambdas capture e and rest by reference, so they see what is left of the line after the
  // verb was split off.
  auto noArgs = [&](InputVerb v) -> Result<InputEvent> {
    if (!rest.empty()) return lineError(lineNumber, std::string(verb) + " takes no arguments");
    e.verb = v;
    return e;
  };
  auto textArg = [&](InputVerb v) -> Result<InputEvent> {
    if (rest.empty()) return lineError(lineNumber, std::string(verb) + " needs an argument");
    e.verb = v;
    // The argument is the whole remainder of the line, so a path or label may contain spaces; only
    // the blanks at its ends are gone.
    e.text = std::string(rest);
    return e;
  };
  if (verb == "move") {
    std::string_view x = nextWord(rest), y = nextWord(rest);
    if (!parseNumber(x, e.a) || !parseNumber(y, e.b) || !rest.empty()) {
      return lineError(lineNumber, "move needs two numbers X Y");
    }
    e.verb = InputVerb::Move;
    return e;
  }
  if (verb == "down" || verb == "up") {
    e.a = buttonIndex(nextWord(rest));
    if (e.a < 0 || !rest.empty()) {
      return lineError(lineNumber, std::string(verb) + " needs left, right or middle");
    }
    e.verb = verb == "down" ? InputVerb::ButtonDown : InputVerb::ButtonUp;
    return e;
  }
  if (verb == "wheel") {
    if (!parseNumber(nextWord(rest), e.a) || !rest.empty() || e.a == 0 || e.a > 1000 ||
        e.a < -1000) {
      return lineError(lineNumber, "wheel needs a non-zero number of notches");
    }
    e.verb = InputVerb::Wheel;
    return e;
  }
  if (verb == "key") {
    std::string_view direction = nextWord(rest), name = nextWord(rest);
    if ((direction != "down" && direction != "up") || !rest.empty()) {
      return lineError(lineNumber, "key needs down or up and a key name");
    }
    // Key names are case-sensitive: "a" finds no code and gives 0, which is the unknown-key error
    // below, while "A" gives the letter's own code.
    e.a = static_cast<int>(virtualKeyFromName(name));
    if (e.a == 0) return lineError(lineNumber, "unknown key name \"" + std::string(name) + "\"");
    e.verb = direction == "down" ? InputVerb::KeyDown : InputVerb::KeyUp;
    return e;
  }
  if (verb == "focus") {
    std::string_view what = nextWord(rest);
    if ((what != "lost" && what != "gained") || !rest.empty()) {
      return lineError(lineNumber, "focus needs lost or gained");
    }
    e.verb = what == "lost" ? InputVerb::FocusLost : InputVerb::FocusGained;
    return e;
  }
  if (verb == "menu") {
    if (!parseNumber(nextWord(rest), e.a) || !rest.empty() || e.a < 0 || e.a > 0xFFFF) {
      return lineError(lineNumber, "menu needs an item number");
    }
    e.verb = InputVerb::Menu;
    return e;
  }
  if (verb == "pad") {
    std::string_view what = nextWord(rest), name = nextWord(rest);
    // Button names are tried only after down or up; any other word falls through to the axis form,
    // which rejects everything but axis.
    if (what == "down" || what == "up") {
      e.a = platform::padButtonFromName(name);
      if (e.a < 0 || !rest.empty()) {
        return lineError(lineNumber, "pad " + std::string(what) +
                                         " needs a button: a, b, x, y, back, start, leftshoulder, "
                                         "rightshoulder, dpup, dpdown, dpleft or dpright");
      }
      e.verb = what == "down" ? InputVerb::PadDown : InputVerb::PadUp;
      return e;
    }
    e.a = platform::padAxisFromName(name);
    if (what != "axis" || e.a < 0 || !parseNumber(nextWord(rest), e.b) || !rest.empty() ||
        e.b < -32768 || e.b > 32767) {
      return lineError(lineNumber,
                       "pad needs down BUTTON, up BUTTON or axis NAME VALUE (leftx, lefty, "
                       "rightx, righty, lefttrigger or righttrigger; -32768 to 32767)");
    }
    e.verb = InputVerb::PadAxis;
    return e;
  }
  if (verb == "drop") return textArg(InputVerb::Drop);
  if (verb == "dialog") return textArg(InputVerb::Dialog);
  if (verb == "snap") return textArg(InputVerb::Snap);
  if (verb == "minimise") return noArgs(InputVerb::Minimise);
  if (verb == "restore") return noArgs(InputVerb::Restore);
  if (verb == "close") return noArgs(InputVerb::Close);
  if (verb == "display") return noArgs(InputVerb::Display);
  if (verb == "quit") return noArgs(InputVerb::Quit);
  // An empty verb reaches this point when the line holds only a time.
  if (verb.empty()) return lineError(lineNumber, "an event needs a verb after its time");
  return lineError(lineNumber, "unknown verb \"" + std::string(verb) + "\"");
}

}  // namespace

// Letters and digits are their own codes, F1 to F12 take consecutive codes from 0x70, and other
// names come from the table. For example, "F5" gives 0x74, "F13" gives 0, and "F" alone is the
// letter F, because the single-character rule is checked first.
uint32_t virtualKeyFromName(std::string_view name) {
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    return static_cast<uint32_t>(name[0]);
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    // The name[1] != '0' test refuses a leading zero such as "F01", so each function key has one
    // spelling, and that spelling is the one keyNameOf writes.
    if (parseNumber(name.substr(1), n) && n >= 1 && n <= 12 && name[1] != '0') {
      return 0x70 + static_cast<uint32_t>(n - 1);
    }
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.vk;
  }
  return 0;
}

// The reverse of virtualKeyFromName. The views it returns point into static storage, so they
// outlive the call.
std::string_view keyNameOf(uint32_t vk) {
  static const std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const std::string_view kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                   "F7", "F8", "F9", "F10", "F11", "F12"};
  if (vk >= 'A' && vk <= 'Z') return kLetters.substr(vk - 'A', 1);
  // Digits are stored after the 26 letters in kLetters.
  if (vk >= '0' && vk <= '9') return kLetters.substr(26 + vk - '0', 1);
  if (vk >= 0x70 && vk <= 0x7B) return kFunctionKeys[vk - 0x70];
  for (const NamedKey& k : kNamedKeys) {
    if (k.vk == vk) return k.name;
  }
  // An empty view marks a code with no name; the recorder uses this to skip keys it could not
  // write back.
  return {};
}

Result<std::vector<InputEvent>> parseInputScript(std::string_view text) {
  // The size cap is checked before any parsing, and the message states it in megabytes by shifting
  // right 20 bits: 16 << 20 bytes reads as 16.
  if (text.size() > kMaxInputFileBytes) {
    return Error{"the input file is larger than " + std::to_string(kMaxInputFileBytes >> 20) +
                 " MB"};
  }
  std::vector<InputEvent> events;
  ByteReader reader(text);
  int lineNumber = 0;
  uint32_t lastTime = 0;
  // Blank lines and comment-only lines are counted too, so an error points at the real line in the
  // file.
  while (!reader.atEnd()) {
    ++lineNumber;
    size_t length = 0;
    while (length < reader.remaining() && reader.peekU8(length) != '\n') ++length;
    std::string_view line = reader.text(length);
    // Skips the line feed itself; at the end of the text there is none to skip.
    if (!reader.atEnd()) reader.skip(1);
    // The limit applies to the raw line before its comment is stripped, so an over-long comment
    // also fails.
    if (line.size() > kMaxInputLineBytes) return lineError(lineNumber, "the line is too long");
    // Everything from the first '#' on is a comment, even inside a drop, dialog or snap argument.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    auto event = parseLine(line, lineNumber);
    if (!event) return Error{event.error()};
    // Times may not decrease, but they may repeat: two events at 500 keep their file order.
    if (event->time < lastTime) {
      return lineError(lineNumber, "the time goes back from " + std::to_string(lastTime));
    }
    lastTime = event->time;
    events.push_back(std::move(*event));
  }
  return events;
}

// Writes the line that parseLine reads back: the time, a space, then the verb and its arguments,
// with text arguments written exactly as stored.
std::string formatInputEvent(const InputEvent& e) {
  std::string out = std::to_string(e.time) + " ";
  // A button number out of range is written as left rather than indexing past the table.
  auto button = [&](int b) { return std::string(kButtons[b >= 0 && b < 3 ? b : 0]); };
  switch (e.verb) {
    case InputVerb::Move:
      return out + "move " + std::to_string(e.a) + " " + std::to_string(e.b);
    case InputVerb::ButtonDown:
      return out + "down " + button(e.a);
    case InputVerb::ButtonUp:
      return out + "up " + button(e.a);
    case InputVerb::Wheel:
      return out + "wheel " + std::to_string(e.a);
    case InputVerb::KeyDown:
      return out + "key down " + std::string(keyNameOf(static_cast<uint32_t>(e.a)));
    case InputVerb::KeyUp:
      return out + "key up " + std::string(keyNameOf(static_cast<uint32_t>(e.a)));
    case InputVerb::Drop:
      return out + "drop " + e.text;
    case InputVerb::FocusLost:
      return out + "focus lost";
    case InputVerb::FocusGained:
      return out + "focus gained";
    case InputVerb::Minimise:
      return out + "minimise";
    case InputVerb::Restore:
      return out + "restore";
    case InputVerb::Close:
      return out + "close";
    case InputVerb::Menu:
      return out + "menu " + std::to_string(e.a);
    case InputVerb::Dialog:
      return out + "dialog " + e.text;
    case InputVerb::Snap:
      return out + "snap " + e.text;
    case InputVerb::Display:
      return out + "display";
    case InputVerb::Quit:
      return out + "quit";
    case InputVerb::PadDown:
      return out + "pad down " + std::string(platform::padButtonName(e.a));
    case InputVerb::PadUp:
      return out + "pad up " + std::string(platform::padButtonName(e.a));
    case InputVerb::PadAxis:
      return out + "pad axis " + std::string(platform::padAxisName(e.a)) + " " +
             std::to_string(e.b);
  }
  // Reached only for a value outside the named verbs; the line then holds just the time.
  return out;
}

}  // namespace tsumugi::host
