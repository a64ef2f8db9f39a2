#include "script/persistent_variables.h"

#include <optional>

#include "resources/double_byte.h"
#include "resources/number_text.h"

namespace tsumugi::script {
namespace {

constexpr std::string_view kSavedPrefix = "g_";

struct NameAndValue {
  std::string_view name;
  std::string_view value;
  bool hasValue = false;
};

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

NameAndValue splitAssignment(std::string_view item) {
  size_t equals = findSingleByte(item, '=');
  if (equals == std::string_view::npos) return {trimBlanks(item), {}, false};
  return {trimBlanks(item.substr(0, equals)), trimBlanks(item.substr(equals + 1)), true};
}

// A value the writer could have written: an optional sign and decimal digits that fit 32 bits.
std::optional<int32_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The writer puts string values in apostrophes and does not escape them, so only the outer
// pair is removed: an apostrophe inside the value comes back as it went out.
std::string_view unquote(std::string_view value) {
  if (value.empty() || (value.front() != '\'' && value.front() != '"')) return value;
  char quote = value.front();
  value.remove_prefix(1);
  if (!value.empty() && value.back() == quote) value.remove_suffix(1);
  return value;
}

// Reads every item of a list line: empty items are the line's end; the others must name a saved
// variable and read back.
void restoreList(const core::Snapshot& in, std::string_view key, core::RestoreContext& context,
                 bool (*restoreItem)(std::string_view, VariableStore&)) {
  core::SnapshotItems items = in.items(key);
  std::string_view item;
  while (items.next(item)) {
    if (trimBlanks(item).empty()) continue;
    if (!splitAssignment(item).name.starts_with(kSavedPrefix) || !restoreItem(item, variables())) {
      context.note(std::string(key) + ": the item \"" + boundedQuote(item) +
                   "\" is damaged and was skipped");
    }
  }
}

}  // namespace

std::string integerItem(std::string_view name, int32_t value) {
  std::string item(name);
  item += '=';
  item += itos10(value);
  return item;
}

std::string stringItem(std::string_view name, std::string_view value) {
  std::string item;
  item.reserve(name.size() + value.size() + 3);
  item += name;
  item += "='";
  item += value;
  item += '\'';
  return item;
}

bool restoreIntegerItem(std::string_view element, VariableStore& variables) {
  NameAndValue item = splitAssignment(element);
  if (item.name.empty()) return !item.hasValue;
  if (!item.hasValue) {
    variables.declareInt(item.name);
    return true;
  }
  std::optional<int32_t> value = decimalInteger(item.value);
  if (!value) return false;
  variables.declareInt(item.name) = *value;
  return true;
}

bool restoreStringItem(std::string_view element, VariableStore& variables) {
  NameAndValue item = splitAssignment(element);
  if (item.name.empty()) return !item.hasValue;
  std::string& variable = variables.declareString(item.name);
  if (item.hasValue) variable = std::string(unquote(item.value));
  return true;
}

void writeVariables(core::SnapshotWriter& out) {
  // Each item is followed by a comma: the last item of the line is empty.
  out.begin("Integer");
  variables().forEachInt(kSavedPrefix, [&](const std::string& name, int32_t value) {
    out.text(integerItem(name, value));
  });
  out.text("");
  out.begin("String");
  variables().forEachString(kSavedPrefix, [&](const std::string& name, const std::string& value) {
    out.text(stringItem(name, value));
  });
  out.text("");
}

void restoreVariables(const core::Snapshot& in, core::RestoreContext& context) {
  restoreList(in, "Integer", context, restoreIntegerItem);
  restoreList(in, "String", context, restoreStringItem);
}

}  // namespace tsumugi::script
