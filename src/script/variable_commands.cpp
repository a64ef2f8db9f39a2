// Declarations ("int", "string"), assignment ("cal") and the variable queries of the own
// language. Each statement parses its text once into its cache; "cal" compiles its target, its
// operator and its right-hand side.
#include "script/variable_commands.h"

#include <climits>

#include "core/errors.h"
#include "resources/double_byte.h"
#include "script/interpreter.h"
#include "script/interpreter_state.h"
#include "script/line_parser.h"
#include "script/messages.h"
#include "script/statement_cache.h"
#include "script/variables.h"

namespace tsumugi::script {
namespace {

// ---------------------------------------------------------------------------------------------
// int / string

struct Declarations final : StatementCache {
  // One comma-separated piece of an "int" or "string" statement. The name is a compiled
  // expression, so it can be computed when the statement runs.
  struct Item {
    CompiledExpression name;
    bool hasValue = false;
    CompiledExpression value;
  };
  // "a=1, b" gives two items: the first has name "a" and value "1", and the second has name "b"
  // and no value. The text is split at the first '=' that findSingleByte reports in each piece;
  // the rest of the piece, '=' signs included, becomes the value.
  explicit Declarations(std::string_view text) {
    for (const std::string& piece : splitArguments(text, ',')) {
      Item item;
      size_t eq = findSingleByte(piece, '=');
      item.name =
          CompiledExpression::compile(trimWhiteSpace(std::string_view(piece).substr(0, eq)));
      if (eq != std::string::npos) {
        item.hasValue = true;
        item.value = CompiledExpression::compile(std::string_view(piece).substr(eq + 1));
      }
      items.push_back(std::move(item));
    }
  }
  std::vector<Item> items;
};

// One body serves both commands, and kString picks the store space at compile time. Declaring a
// name that already exists returns the existing variable, so "int a" without a value keeps a's
// current value.
template <bool kString>
void declare(OwnCall& call) {
  std::unique_ptr<StatementCache> scratch;
  Declarations& d = parsedArguments<Declarations>(call, scratch);
  VariableStore& store = variables();
  for (const Declarations::Item& item : d.items) {
    std::string name = item.name.evaluate().text;
    // An empty name is reported and skipped; the items after it are still declared.
    if (name.empty()) {
      core::errorc(msg(Msg::BadVariable), 1);
      continue;
    }
    if constexpr (kString) {
      std::string& var = store.declareString(name);
      if (item.hasValue) {
        ScriptValue v = item.value.evaluate();
        // kString is compared with the value's kind here, so a value of any kind other than
        // kString makes the variable empty instead of assigning.
        var = v.kind == kString ? v.text : std::string();
      }
    } else {
      int32_t& var = store.declareInt(name);
      // The evaluated number is narrowed with toInt32 before it is stored.
      if (item.hasValue) var = toInt32(item.value.evaluate().number);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// cal

enum class Target : uint8_t { Invalid, Integer, String, Byte };
enum class AssignOp : uint8_t {
  Invalid,
  Assign,
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  IntDivide,
  And,
  Or,
  Xor,
  ShiftLeft,
  ShiftRight
};

// The parsed form of one "cal" statement. The constructor stops at the first part it cannot parse
// and leaves target or op Invalid. assignGeneral later reports that as NotAssignable or
// BadAssignOperator.
struct Assignment final : StatementCache {
  explicit Assignment(std::string_view text) : text(text) {
    if (text.size() > kMaxExpressionLength) {
      rhs = CompiledExpression::compile(text);  // reports the length when evaluated
      tooLong = true;
      return;
    }
    std::vector<Token> t = tokenize(text);
    size_t pos = 0;
    if (!parseTarget(t, pos)) return;
    if (!parseOperator(t, pos)) return;
    rhs = CompiledExpression::compileTokens(t, pos);
    // These two flags pick the dispatch path in calCommand. integerToInteger implies
    // numericToInteger. Both can only be set once the target and the operator have parsed, because
    // every earlier return leaves them false.
    numericToInteger = target == Target::Integer && rhs.staticKind() == kNumber;
    integerToInteger = numericToInteger && rhs.integerTyped();
  }

  static bool isOp(const Token& t, char c) { return t.type == Token::Operator && t.op == c; }

  // Accepts three forms. "%x" or "$x" makes a whole integer or string target. "*$s" makes a byte
  // target at offset 0. "*($s" followed by an offset expression and ')' makes a byte target at a
  // computed offset.
  bool parseTarget(const std::vector<Token>& t, size_t& pos) {
    if (isOp(t[pos], '%') || isOp(t[pos], '$')) {
      ref = VariableRef::parse(t, pos);
      target = ref.isString() ? Target::String : Target::Integer;
      return true;
    }
    if (!isOp(t[pos], '*')) return false;
    ++pos;
    if (isOp(t[pos], '$')) {
      ref = VariableRef::parse(t, pos);
    } else if (isOp(t[pos], '(') && isOp(t[pos + 1], '$')) {
      ++pos;
      ref = VariableRef::parse(t, pos);
      // The offset runs to the closing parenthesis of the target.
      size_t close = pos;
      // Nested parentheses in the offset raise depth. Only a ')' reached at depth 0 closes the
      // target. If no such ')' exists, the scan stops at the End token and the whole rest becomes
      // the offset.
      int depth = 0;
      while (t[close].type != Token::End) {
        if (isOp(t[close], '(')) ++depth;
        if (isOp(t[close], ')') && depth-- == 0) break;
        ++close;
      }
      std::vector<Token> offsetTokens(t.begin() + static_cast<ptrdiff_t>(pos),
                                      t.begin() + static_cast<ptrdiff_t>(close));
      // A default-constructed token is appended so the copied slice has its own terminator for
      // compileTokens.
      offsetTokens.emplace_back();
      offset = CompiledExpression::compileTokens(offsetTokens, 0);
      pos = close;
      if (isOp(t[pos], ')')) ++pos;
    } else {
      return false;
    }
    // Byte access works on a string's bytes, so "*%x" is refused and the target stays Invalid.
    if (!ref.isString()) return false;
    // An optional number token after the reference sets the field width from its first character:
    // '2' gives 2 bytes, '4' gives 4, and anything else gives 1.
    if (t[pos].type == Token::Number) {
      char d = t[pos].text[0];
      width = (d == '2') ? 2 : (d == '4') ? 4 : 1;
      ++pos;
    }
    target = Target::Byte;
    return true;
  }

  // Recognises "=", "<<=", ">>=" and the single-character operators of kSingle, each followed by
  // '='. opText keeps the operator's spelling for the message that refuses it on strings.
  bool parseOperator(const std::vector<Token>& t, size_t& pos) {
    static constexpr struct {
      char first;
      AssignOp op;
    } kSingle[] = {{'+', AssignOp::Add},    {'-', AssignOp::Subtract},  {'*', AssignOp::Multiply},
                   {'/', AssignOp::Divide}, {'%', AssignOp::Remainder}, {'\\', AssignOp::IntDivide},
                   {'&', AssignOp::And},    {'|', AssignOp::Or},        {'^', AssignOp::Xor}};
    if (t[pos].type != Token::Operator) return operatorFailed();
    char c = t[pos].op;
    if (c == '=') {
      op = AssignOp::Assign;
      ++pos;
      return true;
    }
    // '<' and '>' are accepted only when doubled; a lone '<' matches no row of kSingle and fails.
    if ((c == '<' || c == '>') && isOp(t[pos + 1], c)) {
      opText = std::string(2, c);
      op = c == '<' ? AssignOp::ShiftLeft : AssignOp::ShiftRight;
      pos += 2;
    } else {
      // The loop has no break, but the characters in kSingle are distinct, so at most one row
      // matches.
      for (const auto& row : kSingle) {
        if (row.first == c) {
          op = row.op;
          opText = std::string(1, c);
        }
      }
      if (op == AssignOp::Invalid) return operatorFailed();
      ++pos;
    }
    // Even after a valid operator character, a missing '=' (as in "a + 1") resets op to Invalid.
    if (!isOp(t[pos], '=')) return operatorFailed();
    ++pos;
    return true;
  }

  bool operatorFailed() {
    op = AssignOp::Invalid;
    return false;
  }

  std::string text;
  bool tooLong = false;
  bool numericToInteger = false;  // the common case: a number into an integer variable
  bool integerToInteger = false;  // the commonest: integer operands only
  Target target = Target::Invalid;
  VariableRef ref;
  CompiledExpression offset;
  // Bytes read and written at the offset: 1, 2 or 4.
  int width = 1;
  AssignOp op = AssignOp::Invalid;
  std::string opText;
  CompiledExpression rhs;
};

// "cal" reports as: script name, [line], the whole argument text, " ※" and the message.
void reportAssignment(EvalState& st, const Assignment& a, const std::string& message) {
  static const std::string mark = " \x81\xA6";  // the reference mark ※
  // failed is raised even though errorBox is used directly, so callers that test st.failed also
  // see these reports.
  st.failed = true;
  core::errorBox(currentScriptName() + "[" + std::to_string(currentLine()) + "] " + a.text + mark +
                 message);
}

// Applies an integer operator; false for a division by zero.
inline bool applyInteger(AssignOp op, int32_t& target, int32_t v) {
  // Add, Subtract, Multiply and the bit operations run on unsigned copies, so overflow wraps:
  // INT32_MAX + 1 gives INT32_MIN.
  uint32_t a = static_cast<uint32_t>(target), b = static_cast<uint32_t>(v);
  switch (op) {
    case AssignOp::Assign:
      target = v;
      return true;
    case AssignOp::Add:
      target = static_cast<int32_t>(a + b);
      return true;
    case AssignOp::Subtract:
      target = static_cast<int32_t>(a - b);
      return true;
    case AssignOp::Multiply:
      target = static_cast<int32_t>(a * b);
      return true;
    case AssignOp::Divide:
    case AssignOp::IntDivide:
      if (v == 0) return false;
      // Divide and IntDivide act the same on integers and truncate toward zero (-7 / 2 is -3).
      // INT32_MIN / -1 would overflow, so it yields INT32_MIN, the wrapped result.
      target = (target == INT32_MIN && v == -1) ? INT32_MIN : target / v;
      return true;
    case AssignOp::Remainder:
      if (v == 0) return false;
      // INT32_MIN % -1 would overflow, so any remainder by -1 is written as its true value, 0.
      // Otherwise the sign follows the dividend: -7 % 2 is -1.
      target = (v == -1) ? 0 : target % v;
      return true;
    case AssignOp::And:
      target = static_cast<int32_t>(a & b);
      return true;
    case AssignOp::Or:
      target = static_cast<int32_t>(a | b);
      return true;
    case AssignOp::Xor:
      target = static_cast<int32_t>(a ^ b);
      return true;
    case AssignOp::ShiftLeft:
      // The shift count is masked to 0..31, so "<<= 33" shifts by 1.
      target = static_cast<int32_t>(a << (b & 31));
      return true;
    case AssignOp::ShiftRight:
      // This is an arithmetic shift of the signed value: -8 >>= 1 gives -4.
      target >>= (b & 31);
      return true;
    case AssignOp::Invalid:
      break;
  }
  return true;
}

// If the target cannot be resolved, resolveInt has already reported it, so the function just
// returns.
void assignInteger(EvalState& st, const Assignment& a) {
  int32_t* target = a.ref.resolveInt(st);
  if (target == nullptr) return;
  double v;
  // A right-hand side known at compile time to be numeric takes the direct numeric evaluation. Any
  // other side is evaluated in full and its kind is checked at run time.
  if (a.rhs.staticKind() == kNumber) {
    v = a.rhs.evaluateNumber(st);
  } else {
    ScriptValue value = a.rhs.evaluate(st);
    if (value.kind == kNoValue || st.failed) {
      reportAssignment(st, a, msg(Msg::AssignTypeMismatch));
      return;
    }
    if (value.kind != kNumber) return;  // a string leaves an integer alone
    v = value.number;
  }
  // This catches failures raised during evaluateNumber, such as a bad reference inside the
  // expression.
  if (st.failed) {
    reportAssignment(st, a, msg(Msg::AssignTypeMismatch));
    return;
  }
  // The number is narrowed with toInt32 before the operator is applied.
  if (!applyInteger(a.op, *target, toInt32(v))) {
    reportAssignment(st, a, msg(Msg::DivisionByZero));
  }
}

// For strings, only "=" and "+=" are applied; every other operator is refused by name.
void assignString(EvalState& st, const Assignment& a) {
  std::string* target = a.ref.resolveString(st);
  if (target == nullptr) return;
  ScriptValue value = a.rhs.evaluate(st);
  if (value.kind == kNoValue) {
    reportAssignment(st, a, msg(Msg::AssignTypeMismatch));
    return;
  }
  if (value.kind != kString) return;  // a number leaves a string alone
  switch (a.op) {
    case AssignOp::Assign:
      *target = std::move(value.text);
      break;
    case AssignOp::Add:
      // The combined length is checked before appending, so a refused "+=" leaves the target
      // unchanged.
      if (target->size() + value.text.size() > kMaxStringLength) {
        reportAssignment(st, a, msg(Msg::StringTooLong));
        return;
      }
      *target += value.text;
      break;
    default:
      // The message names the operator as written, for example "-=".
      reportAssignment(st, a, stringCompoundRefused(a.opText + "="));
      break;
  }
}

// Reads a little-endian field of width bytes at the offset, applies the operator to it as an
// integer, and writes the low bytes back in the same order.
void assignByte(EvalState& st, const Assignment& a) {
  std::string* target = a.ref.resolveString(st);
  if (target == nullptr) return;
  // The offset is evaluated before the right-hand side.
  int64_t offset = a.offset.empty() ? 0 : toInt32(a.offset.evaluateNumber(st));
  ScriptValue value = a.rhs.evaluate(st);
  if (value.kind == kNoValue) {
    reportAssignment(st, a, msg(Msg::AssignTypeMismatch));
    return;
  }
  if (value.kind != kNumber) return;
  // The whole field must lie inside the string: with size 4 and width 4, offset 1 needs 5 bytes
  // and is refused.
  if (offset < 0 || offset + a.width > static_cast<int64_t>(target->size())) {
    reportAssignment(st, a, msg(Msg::BadStringVariable));
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(target->data()) + offset;
  uint32_t field = 0;
  // Byte 0 is the least significant: the bytes {0x34, 0x12} at width 2 give 0x1234.
  for (int k = a.width - 1; k >= 0; --k) field = (field << 8) | bytes[k];
  // A 2-byte field is sign-extended (0xFFFF reads as -1). A 1-byte field stays 0..255, and a
  // 4-byte field is reinterpreted as int32.
  int32_t current = a.width == 4   ? static_cast<int32_t>(field)
                    : a.width == 2 ? static_cast<int16_t>(field)
                                   : static_cast<int32_t>(field);
  if (!applyInteger(a.op, current, toInt32(value.number))) {
    reportAssignment(st, a, msg(Msg::DivisionByZero));
    return;
  }
  // Only the low width bytes are stored: a 1-byte 0xFF with "+= 1" becomes 256 and stores 0x00.
  for (int k = 0; k < a.width; ++k)
    bytes[k] = static_cast<unsigned char>(static_cast<uint32_t>(current) >> (8 * k));
}

// Every form of "cal" but the commonest.
[[gnu::noinline]] void assignGeneral(Assignment& a) {
  EvalState st;
  // This is tested before tooLong and the Invalid checks. It is safe because the flag is only set
  // after the target and the operator parsed and the length was accepted.
  if (a.numericToInteger) {
    assignInteger(st, a);
    return;
  }
  // An over-long text is evaluated only for the report its evaluation gives; nothing is assigned.
  if (a.tooLong) {
    a.rhs.evaluate(st);
    return;
  }
  if (a.target == Target::Invalid) {
    reportAssignment(st, a, msg(Msg::NotAssignable));
    return;
  }
  if (a.op == AssignOp::Invalid) {
    reportAssignment(st, a, msg(Msg::BadAssignOperator));
    return;
  }
  switch (a.target) {
    case Target::Integer:
      assignInteger(st, a);
      break;
    case Target::String:
      assignString(st, a);
      break;
    case Target::Byte:
      assignByte(st, a);
      break;
    case Target::Invalid:
      break;
  }
}

// This runs only on a failure. A raised failed flag means evaluation went wrong; otherwise
// applyInteger refused a division by zero.
[[gnu::noinline, gnu::cold]] void reportIntegerAssignment(EvalState& st, const Assignment& a) {
  reportAssignment(st, a, msg(st.failed ? Msg::AssignTypeMismatch : Msg::DivisionByZero));
}

// The commonest form, kept small: integer operands into an integer variable.
inline void assignIntegerOperands(Assignment& a) {
  EvalState st;
  int32_t* target = a.ref.resolveInt(st);
  if (target == nullptr) return;
  const int32_t v = a.rhs.evaluateInt32(st);
  // Evaluation failures and division by zero share one cold report path, which keeps the common
  // path small.
  if (st.failed || !applyInteger(a.op, *target, v)) [[unlikely]]
    reportIntegerAssignment(st, a);
}

void calCommand(OwnCall& call) {
  // The cached parse is reused, so the statement's text is parsed only on its first run.
  if (call.cache != nullptr && *call.cache) [[likely]] {
    Assignment& a = static_cast<Assignment&>(**call.cache);
    if (a.integerToInteger) {
      assignIntegerOperands(a);
    } else {
      assignGeneral(a);
    }
    return;
  }
  // scratch is declared before a because parsedArguments may keep the parse in it, and it must
  // live through the assignment.
  std::unique_ptr<StatementCache> scratch;
  Assignment& a = parsedArguments<Assignment>(call, scratch);
  if (a.integerToInteger) {
    assignIntegerOperands(a);
  } else {
    assignGeneral(a);
  }
}

// ---------------------------------------------------------------------------------------------
// variableExist / variableErase

void variableExistCommand(OwnCall& call) {
  std::string argument;
  // integerResultAndArgument gives the integer variable that receives the result and puts the
  // reference text into argument. A null return means there is no valid result variable.
  int32_t* out = integerResultAndArgument(call.text, argument);
  if (out == nullptr) return;
  VariableRef probe = VariableRef::fromText(argument);
  EvalState quiet;
  // Quiet resolution makes a missing variable yield 0 with no report. A numbered variable within
  // range always exists.
  quiet.report = false;
  bool exists = probe.valid() && (probe.isString() ? probe.resolveString(quiet) != nullptr
                                                   : probe.resolveInt(quiet) != nullptr);
  *out = exists ? 1 : 0;
}

void variableEraseCommand(OwnCall& call) {
  std::string_view text = trimWhiteSpace(call.text);
  // Only a text that starts with a sigil is taken as a variable.
  if (text.empty() || (text[0] != '$' && text[0] != '%')) {
    core::errorc(msg(Msg::BadVariable), 1);
    return;
  }
  VariableRef ref = VariableRef::fromText(text);
  EvalState quiet;
  quiet.report = false;
  std::string name;
  // Numbered references have no name and end here silently, as do references whose inner string
  // cannot be resolved. Erasing a name that is not declared does nothing.
  if (!ref.variableName(quiet, name)) return;
  if (ref.isString()) {
    variables().eraseString(name);
  } else {
    variables().eraseInt(name);
  }
}

// Command rows are returned through declarationCommands and variableCommands at the end of this
// file.
constexpr CommandRow kDeclarationCommands[] = {
    ownTextRow("int", declare<false>, "name[=value], ..."),
    ownTextRow("string", declare<true>, "name[=value], ..."),
};

constexpr CommandRow kVariableCommands[] = {
    ownTextRow("variableExist", variableExistCommand, "out int, variable"),
    ownTextRow("variableErase", variableEraseCommand, "variable"),
    ownTextRow("cal", calCommand, "variable op= expression"),
};

}  // namespace

std::span<const CommandRow> declarationCommands() {
  return kDeclarationCommands;
}
std::span<const CommandRow> variableCommands() {
  return kVariableCommands;
}

}  // namespace tsumugi::script
