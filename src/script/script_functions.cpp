/*
 * Keeps a table of host-language functions bound by name hash and routes calls to the ScriptHost
 * registered for each language. bindScriptFunction records a name, a result kind and a language.
 * callBoundScriptFunction later finds that entry and evaluates the argument pieces. It then checks
 * they are numbers or strings, calls the host and writes the result into the variable named by the
 * last argument. execScriptFunction does the same without a table entry and returns the result
 * through OutValue. The hosts and the table are file-level globals.
 */
#include "script/script_functions.h"

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "resources/double_byte.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "script/evaluator.h"
#include "script/line_parser.h"
#include "script/messages.h"
#include "script/variable_ref.h"

namespace tsumugi::script {
namespace {

// lastInt and lastString keep the result of this function's most recent call.
struct FunctionEntry {
  std::string name;
  int resultKind = kResultNone;
  int32_t lastInt = 0;
  std::string lastString;
  Language language = Language::Lua;
};

// Indexed by the Language value; a null slot means calls for that language do nothing.
ScriptHost* hosts[4] = {};
// Keyed by the CRC-32 of the function name; binding the same name again overwrites its entry.
std::unordered_map<uint32_t, FunctionEntry> functions;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Evaluates the pieces of an own-language argument text.
std::vector<ScriptValue> evaluatePieces(std::string_view text) {
  std::vector<ScriptValue> values;
  // A blank text gives no arguments, rather than one empty piece being evaluated.
  if (trimmed(text).empty()) return values;
  for (const std::string& piece : splitArguments(text, ',')) values.push_back(evaluate(piece));
  return values;
}

bool checkArgumentKinds(std::span<const ScriptValue> values) {
  for (const ScriptValue& v : values) {
    if (v.kind != kNumber && v.kind != kString) {
      // Only numbers and strings can be handed to a host; the first value of any other kind stops
      // the call.
      core::errorc(msg(Msg::BadArgumentType), 1);
      return false;
    }
  }
  return true;
}

}  // namespace

void registerScriptHost(Language language, ScriptHost* host) {
  hosts[static_cast<int>(language)] = host;
}

ScriptHost* scriptHost(Language language) {
  return hosts[static_cast<int>(language)];
}

void bindScriptFunction(Language language, OwnCall& call) {
  std::vector<std::string> pieces = splitArguments(call.text, ',');
  if (pieces.empty() || trimmed(pieces[0]).empty()) {
    core::errorc(msg(Msg::BadArgumentCount), 1);
    return;
  }
  // The name is the first piece as written (the line parser registered the same text).
  std::string name(trimmed(pieces[0]));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  // Example: `"foo", 1` binds foo with an integer result. A kind outside 0..2, such as 5, falls
  // back to no result.
  int kind = pieces.size() >= 2 ? toInt32(evaluate(pieces[1]).number) : kResultNone;
  if (kind < kResultNone || kind > kResultString) kind = kResultNone;
  FunctionEntry& entry = functions[crc32_hash(name)];
  entry.name = name;
  entry.resultKind = kind;
  entry.language = language;
}

// Returns true whenever an entry and its host exist, even when an argument error ends the call; it
// returns false only when either is missing.
bool callBoundScriptFunction(uint32_t nameHash, std::string_view argumentText) {
  auto it = functions.find(nameHash);
  if (it == functions.end()) return false;
  FunctionEntry& entry = it->second;
  ScriptHost* host = scriptHost(entry.language);
  if (host == nullptr) return false;
  core::setCurrentCommandName(entry.name);
  std::vector<std::string> pieces;
  if (!trimmed(argumentText).empty()) pieces = splitArguments(argumentText, ',');
  // With a result kind, the last argument names the variable that receives the result.
  VariableRef target;
  if (entry.resultKind != kResultNone) {
    if (pieces.empty()) {
      core::errorc(
          msg(entry.resultKind == kResultInt ? Msg::BadIntVariable : Msg::BadStringVariable), 1);
      return true;
    }
    // With a result kind and the text `1, 2, v`, v is taken as the target, and only 1 and 2 are
    // evaluated and passed.
    target = VariableRef::fromText(pieces.back());
    pieces.pop_back();
    // The target is checked with reporting off, so a bad target produces only the BadIntVariable
    // or BadStringVariable message.
    EvalState quiet;
    quiet.report = false;
    bool ok =
        target.valid() && (entry.resultKind == kResultInt
                               ? (!target.isString() && target.resolveInt(quiet) != nullptr)
                               : (target.isString() && target.resolveString(quiet) != nullptr));
    if (!ok) {
      core::errorc(
          msg(entry.resultKind == kResultInt ? Msg::BadIntVariable : Msg::BadStringVariable), 1);
      return true;
    }
  }
  std::vector<ScriptValue> values;
  values.reserve(pieces.size());
  for (const std::string& piece : pieces) values.push_back(evaluate(piece));
  if (!checkArgumentKinds(values)) return true;
  ScriptValue result;
  if (!host->callFunction(entry.name, values, entry.resultKind, result)) return true;
  // After the call, the target is resolved again with a state that reports.
  EvalState state;
  if (entry.resultKind == kResultInt) {
    entry.lastInt = toInt32(result.number);
    if (int32_t* p = target.resolveInt(state)) *p = entry.lastInt;
  } else if (entry.resultKind == kResultString) {
    entry.lastString = result.text;
    if (std::string* p = target.resolveString(state)) *p = entry.lastString;
  }
  return true;
}

void execScriptFunction(Language language, std::string_view name, OutValue& result,
                        std::optional<std::string_view> argumentText,
                        std::optional<int32_t> resultKind) {
  ScriptHost* host = scriptHost(language);
  if (host == nullptr) return;
  // A missing argument text evaluates to no arguments; a missing kind means no result.
  std::vector<ScriptValue> values = evaluatePieces(argumentText.value_or(std::string_view()));
  const int kind = resultKind.value_or(kResultNone);
  if (!checkArgumentKinds(values)) return;
  ScriptValue value;
  // If the host fails, or there is no result kind, `result` is left unchanged.
  if (!host->callFunction(name, values, kind, value)) return;
  if (kind == kResultInt) {
    result = toInt32(value.number);
  } else if (kind == kResultString) {
    result = value.text;
  }
}

// Example: "a\nbc" becomes "a\nbc\n", while "a\nb" becomes "a\n" because a one-byte last line is
// dropped.
std::optional<std::string> loadForeignScriptText(std::string_view file) {
  Result<Bytes> bytes = loadResource(file);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::string out;
  // The extra byte leaves room for the line feed added after a final unterminated line.
  out.reserve(text.size() + 1);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (isLeadByte(c)) {
      ++i;
    } else if (c == '\n') {
      out.append(text.substr(start, i - start));
      out.push_back('\n');
      start = i + 1;
    }
  }
  if (start < text.size() && text.size() - start >= 2) {
    out.append(text.substr(start));
    out.push_back('\n');
  }
  return out;
}

void resetScriptFunctions() {
  // Only the bound functions are forgotten; the registered hosts stay.
  functions.clear();
}

}  // namespace tsumugi::script
