/*
 * Parses settings-file text into a map from each key to the element lists of all its lines, in
 * text order, so find and first answer from the last line and findAll from every one; splitValue
 * turns each value into its elements.
 */
#include "settings/key_value_text.h"

#include "resources/double_byte.h"

namespace tsumugi::settings {
namespace {

bool isTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Position of the next byte after the character at i.
size_t nextCharacter(std::string_view text, size_t i) {
  // A lead byte takes its trail byte along, so the result is one past the text's end when the text
  // ends on a lead byte.
  return i + (isLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1);
}

}  // namespace

const KeyValueText::Elements* KeyValueText::find(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second.back();
}

std::span<const KeyValueText::Elements> KeyValueText::findAll(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  return it->second;
}

const std::string* KeyValueText::first(std::string_view key) const {
  const Elements* elements = find(key);
  // Null also when the key's last line has no elements, which only a direct add can produce, since
  // splitValue returns at least one.
  return elements == nullptr || elements->empty() ? nullptr : &elements->front();
}

KeyValueText::Elements splitValue(std::string_view value) {
  // Example: "a,b" with its quotes gives the one element a,b, while 1,2, gives 1, 2 and an empty
  // third element; a lone quote has size 1 and is split like any other value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return {std::string(value.substr(1, value.size() - 2))};
  }
  KeyValueText::Elements elements;
  size_t start = 0;
  for (size_t comma = findSingleByte(value, ','); comma != std::string_view::npos;
       comma = findSingleByte(value, ',', start)) {
    elements.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  elements.emplace_back(value.substr(start));
  return elements;
}

KeyValueText parseKeyValueText(std::string_view text) {
  KeyValueText result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lineStart = pos;
    size_t equals = std::string_view::npos;
    size_t i = pos;
    while (i < text.size() && text[i] != '\n') {
      // Only the first '=' splits the line, so a value may itself contain '='.
      if (text[i] == '=' && equals == std::string_view::npos) equals = i;
      i = nextCharacter(text, i);
    }
    if (i >= text.size()) break;  // the last line has no line feed
    pos = i + 1;
    if (equals == std::string_view::npos) continue;
    std::string_view key = trim(text.substr(lineStart, equals - lineStart));
    std::string_view value = trim(text.substr(equals + 1, i - equals - 1));
    // The limits are tested after trimming, so blanks around a key or value do not count towards
    // them.
    if (key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) continue;
    result.add(std::string(key), splitValue(value));
  }
  return result;
}

}  // namespace tsumugi::settings
