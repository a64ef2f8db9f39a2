/*
 * Turns a compiled closure into a little-endian byte stream and back. Writer appends a prototype
 * field by field (its code, constants, free variables and debug tables), then its nested
 * prototypes depth first. Loader reads the same fields in the same order, so a change to either
 * side must be matched in the other. Reader makes any short read sticky and returns zeros. Loader
 * turns each failed bound or check into a Damage exception, which readBytecodePayload turns into
 * an error message.
 */
#include "squirrel/bytecode.h"

#include <cstring>

#include "squirrel/opcodes.h"
#include "squirrel/vm.h"

namespace tsumugi::squirrel {

namespace {

// Nested function definitions deeper than this are refused (the compiler's own nesting bound
// keeps real programs far below it).
constexpr int kMaxFunctionDepth = 200;
// Registers are addressed with 15 bits (the 16th marks a constant).
constexpr uint32_t kMaxStackSize = 0x7fff;
constexpr uint32_t kMaxConstants = 0x8000;
// Bytes per written instruction: op and flags take one each, a, b and c two each, and x four. This
// matches the loops in Writer::proto and Loader::proto.
constexpr size_t kInstrSize = 12;

// The one-byte prefix before each written value. The numbering is part of the stream layout, so
// renumbering makes every existing stream read differently.
enum ValueTag : uint8_t { kTagNull, kTagInteger, kTagFloat, kTagBool, kTagString, kTagTable };

// ---------- writing

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void bytes(std::string_view s) { out_.append(s); }

  // False for a value that has no written form.
  bool value(const Value& v, bool inTable = false) {
    // A table recurses once for its keys and items with inTable set, so a table that holds a table
    // makes the whole write fail.
    switch (v.type) {
      case kNull:
        u8(kTagNull);
        return true;
      case kInteger:
        u8(kTagInteger);
        i32(v.u.i);
        return true;
      case kFloat: {
        u8(kTagFloat);
        uint32_t bits;
        // The float is stored as its raw 32-bit pattern, so it reads back bit for bit, including
        // NaN payloads.
        std::memcpy(&bits, &v.u.f, sizeof bits);
        u32(bits);
        return true;
      }
      case kBool:
        u8(kTagBool);
        u8(v.u.i ? 1 : 0);
        return true;
      case kString:
        u8(kTagString);
        u32(static_cast<uint32_t>(v.str()->size()));
        bytes(v.str()->view());
        return true;
      case kTable: {
        // An enum used as a value: its members are constants too.
        if (inTable) return false;
        Table* t = v.table();
        u8(kTagTable);
        u32(static_cast<uint32_t>(t->size()));
        Value key, item;
        // Walks the table until next gives a negative index. The reader loops exactly as many
        // times as the size written above.
        for (int i = t->next(0, &key, &item); i >= 0; i = t->next(i, &key, &item)) {
          if (!value(key, true) || !value(item, true)) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // The order of fields here is the layout Loader::proto expects. It stops at the first name or
  // constant that has no written form and sets error. Bytes already appended stay in the buffer,
  // which writeBytecode then drops.
  bool proto(const FuncProto& p, std::string& error) {
    auto valueOrFail = [&](const Value& v) {
      if (value(v)) return true;
      error = std::string("a constant of type ") + typeName(v.type) + " cannot be written";
      return false;
    };
    if (!valueOrFail(p.name) || !valueOrFail(p.source)) return false;
    u32(static_cast<uint32_t>(p.params));
    u32(static_cast<uint32_t>(p.defaults));
    // Bit 0 is varargs and bit 1 is generator. The reader refuses any flags byte above 3.
    u8(static_cast<uint8_t>((p.varargs ? 1 : 0) | (p.generator ? 2 : 0)));
    u32(static_cast<uint32_t>(p.stackSize));
    u32(static_cast<uint32_t>(p.code.size()));
    for (const Instr& i : p.code) {
      u8(i.op);
      u8(i.flags);
      u16(i.a);
      u16(i.b);
      u16(i.c);
      i32(i.x);
    }
    u32(static_cast<uint32_t>(p.constants.size()));
    for (const Value& k : p.constants) {
      if (!valueOrFail(k)) return false;
    }
    u32(static_cast<uint32_t>(p.outers.size()));
    for (const OuterInfo& o : p.outers) {
      u8(o.fromParentLocal ? 1 : 0);
      u16(o.index);
      if (!valueOrFail(o.name)) return false;
    }
    u32(static_cast<uint32_t>(p.lines.size()));
    for (const auto& [pc, line] : p.lines) {
      i32(pc);
      i32(line);
    }
    u32(static_cast<uint32_t>(p.locals.size()));
    for (const LocalInfo& l : p.locals) {
      if (!valueOrFail(l.name)) return false;
      i32(l.reg);
      i32(l.startPc);
      i32(l.endPc);
    }
    u32(static_cast<uint32_t>(p.paramNames.size()));
    for (const Value& n : p.paramNames) {
      if (!valueOrFail(n)) return false;
    }
    u32(static_cast<uint32_t>(p.protos.size()));
    // Nested prototypes come last, so a reader already knows the parent's registers and free
    // variables when it checks a child.
    for (const Ref<FuncProto>& q : p.protos) {
      if (!proto(*q, error)) return false;
    }
    return true;
  }

 private:
  std::string& out_;
};

// ---------- reading

// A bounded little-endian reader over the payload, with the same rules as the engine's byte
// reader (the library has no engine dependency, so it keeps its own): a read past the end sets
// a sticky failure and yields zeros.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : data_(bytes) {}
  bool failed() const { return failed_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ == data_.size(); }
  // Also false once failed, so every read after the first short one fails too. It then yields
  // zeros rather than bytes from later in the stream.
  bool has(size_t n) const { return !failed_ && n <= remaining(); }
  uint8_t u8() {
    // The comma expression records the failure and returns 0.
    if (!has(1)) return fail(), 0;
    return static_cast<uint8_t>(data_[pos_++]);
  }
  uint16_t u16() {
    // Reading the low byte into its own variable fixes the order of the two reads.
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string_view bytes(size_t n) {
    if (!has(n)) return fail(), std::string_view();
    std::string_view v = data_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // A count of items that each take at least `minSize` bytes: more than the bytes left can
  // hold is damage, found before anything is allocated for them.
  uint32_t count(size_t minSize) {
    uint32_t n = u32();
    // For example, 100 instructions at 12 bytes need 1200 bytes, so with 1000 bytes left the count
    // fails. The 64-bit product keeps a huge count times minSize from wrapping around.
    if (failed_ || static_cast<uint64_t>(n) * minSize > remaining()) fail();
    return failed_ ? 0 : n;
  }
  void fail() { failed_ = true; }

 private:
  std::string_view data_;
  // Offset of the next unread byte. It cannot pass data_.size(), because every read checks has
  // first.
  size_t pos_ = 0;
  bool failed_ = false;
};

// Thrown by Loader for any malformed stream. It carries only the reason, which readBytecodePayload
// prefixes.
struct Damage {
  std::string what;
};

class Loader {
 public:
  Loader(SharedState& ss, std::string_view payload) : ss_(ss), in_(payload) {}

  // Reads the main prototype with no parent at depth 0, then the closure's default values. Their
  // count must equal the prototype's defaults field. The last two checks reject a stream that
  // failed on its final read or has bytes left over.
  Value closure() {
    Ref<FuncProto> p = proto(nullptr, 0);
    if (!p->outers.empty()) damaged("the main function has free variables");
    uint32_t ndefaults = count(1, "default values");
    if (ndefaults != static_cast<uint32_t>(p->defaults))
      damaged("the default values do not match the parameters");
    auto* c = new Closure(ss_, p.get());
    Value cv(kClosure, c);
    for (uint32_t i = 0; i < ndefaults; ++i) c->defaults.push_back(value(false));
    check(true, "");
    if (!in_.atEnd()) damaged("bytes after the end");
    return cv;
  }

 private:
  [[noreturn]] void damaged(const std::string& what) { throw Damage{what}; }
  // A short read is reported before the condition, because a condition computed from zeros would
  // give a misleading reason.
  void check(bool ok, const char* what) {
    if (in_.failed()) damaged("it ends early");
    if (!ok) damaged(what);
  }
  uint32_t count(size_t minSize, const char* what) {
    uint32_t n = in_.count(minSize);
    if (in_.failed()) damaged(std::string("a count of ") + what + " is larger than the data");
    return n;
  }

  Value value(bool inTable) {
    uint8_t tag = in_.u8();
    // A failed read returns 0, which is kTagNull. Without this check, an empty stream would read
    // as a null value.
    check(true, "");
    switch (tag) {
      case kTagNull:
        return Value();
      case kTagInteger:
        return Value(in_.i32());
      case kTagFloat: {
        uint32_t bits = in_.u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return Value(f);
      }
      case kTagBool:
        return Value::boolean(in_.u8() != 0);
      case kTagString: {
        uint32_t len = in_.u32();
        // The length is bounded by the shared state's container limit before any bytes are taken.
        check(len <= static_cast<uint32_t>(ss_.maxContainer), "a string is too long");
        std::string_view s = in_.bytes(len);
        check(true, "");
        return ss_.makeString(s);
      }
      case kTagTable: {
        // Mirrors Writer::value by accepting only one level of table. Each member needs at least
        // two bytes: a tag for the key and a tag for the item.
        check(!inTable, "a table inside a table constant");
        uint32_t n = count(2, "table members");
        auto* t = new Table(ss_);
        Value tv(kTable, t);
        for (uint32_t i = 0; i < n; ++i) {
          Value k = value(true);
          Value v = value(true);
          check(!k.isNull(), "a table constant has a null key");
          t->set(k, v);
        }
        return tv;
      }
      default:
        // damaged never returns, so nothing is needed after the switch.
        damaged("an unknown value tag");
    }
  }
  Value name() {
    Value v = value(false);
    // Either null or a string. Callers that require a string, such as locals and parameter names,
    // check again.
    check(v.isNull() || v.isString(), "a name is not a string");
    return v;
  }

  Ref<FuncProto> proto(const FuncProto* parent, int depth) {
    // depth counts enclosing prototypes, which bounds the recursion of this reader and so its
    // stack use.
    if (depth > kMaxFunctionDepth) damaged("functions nested too deeply");
    Ref<FuncProto> ref(new FuncProto());
    FuncProto& p = *ref;
    p.name = name();
    p.source = name();
    uint32_t params = in_.u32();
    uint32_t defaults = in_.u32();
    uint8_t flags = in_.u8();
    uint32_t stackSize = in_.u32();
    check(stackSize <= kMaxStackSize, "too many registers");
    check(flags <= 3, "unknown function flags");
    p.varargs = (flags & 1) != 0;
    p.generator = (flags & 2) != 0;
    // `this` and the parameters are the first registers, then vargv.
    check(params >= 1 && params + (p.varargs ? 1 : 0) <= stackSize, "bad parameter count");
    // For example, params 3 with varargs needs a stackSize of at least 4. defaults must stay below
    // params, so at least one parameter has no default.
    check(defaults < params, "bad default parameter count");
    p.params = static_cast<int>(params);
    p.defaults = static_cast<int>(defaults);
    p.stackSize = static_cast<int>(stackSize);

    uint32_t ncode = count(kInstrSize, "instructions");
    // At least one instruction is required because verifyCode reads code.back().
    check(ncode >= 1, "a function has no instructions");
    p.code.resize(ncode);
    for (Instr& i : p.code) {
      i.op = in_.u8();
      i.flags = in_.u8();
      i.a = in_.u16();
      i.b = in_.u16();
      i.c = in_.u16();
      i.x = in_.i32();
    }
    check(true, "");
    uint32_t nconst = count(1, "constants");
    // Operands address constants with 15 bits, so at most 0x8000 constants can be reached.
    check(nconst <= kMaxConstants, "too many constants");
    p.constants.reserve(nconst);
    for (uint32_t k = 0; k < nconst; ++k) p.constants.push_back(value(false));
    // Each free variable takes at least 4 bytes: the flag byte, a u16 index and a one-byte name
    // tag.
    uint32_t nouters = count(4, "free variables");
    p.outers.reserve(nouters);
    for (uint32_t k = 0; k < nouters; ++k) {
      OuterInfo o{};
      o.fromParentLocal = in_.u8() != 0;
      o.index = in_.u16();
      o.name = name();
      // A free variable is one of the enclosing function's registers or free variables.
      check(parent != nullptr, "the main function has free variables");
      // For example, with a parent stackSize of 10, local index 10 is refused. A non-local index
      // must name one of the parent's own free variables.
      check(o.fromParentLocal ? o.index < parent->stackSize : o.index < parent->outers.size(),
            "a free variable is outside the enclosing function");
      p.outers.push_back(std::move(o));
    }
    uint32_t nlines = count(8, "line entries");
    p.lines.reserve(nlines);
    for (uint32_t k = 0; k < nlines; ++k) {
      int32_t pc = in_.i32();
      int32_t line = in_.i32();
      // pc may equal ncode, one past the last instruction.
      check(pc >= 0 && static_cast<uint32_t>(pc) <= ncode, "a line entry is outside the code");
      p.lines.emplace_back(pc, line);
    }
    // 13 bytes is the minimum counted here: a one-byte name tag plus three 4-byte integers.
    uint32_t nlocals = count(13, "local variables");
    p.locals.reserve(nlocals);
    for (uint32_t k = 0; k < nlocals; ++k) {
      LocalInfo l;
      l.name = name();
      check(l.name.isString(), "a local variable has no name");
      l.reg = in_.i32();
      l.startPc = in_.i32();
      l.endPc = in_.i32();
      check(l.reg >= 0 && static_cast<uint32_t>(l.reg) < stackSize && l.startPc >= 0 &&
                l.startPc <= l.endPc && static_cast<uint32_t>(l.endPc) <= ncode,
            "a local variable is outside the function");
      p.locals.push_back(std::move(l));
    }
    uint32_t nparamNames = count(1, "parameter names");
    // At most params - 1 names are allowed.
    check(nparamNames < params, "more parameter names than parameters");
    p.paramNames.reserve(nparamNames);
    for (uint32_t k = 0; k < nparamNames; ++k) {
      p.paramNames.push_back(name());
      check(p.paramNames.back().isString(), "a parameter has no name");
    }
    uint32_t nprotos = count(1, "nested functions");
    p.protos.reserve(nprotos);
    // &p is passed while p is still being filled. The child reads only p's stackSize and outers,
    // and both are already set by this point.
    for (uint32_t k = 0; k < nprotos; ++k) p.protos.push_back(proto(&p, depth + 1));
    check(true, "");
    // Runs after the nested prototypes are loaded, because the kOpClosure check reads a child's
    // defaults.
    verifyCode(p);
    return ref;
  }

  // Every operand of every instruction is checked against what the function has, so that the
  // machine, which trusts compiled code, never indexes outside a table or its frame.
  void verifyCode(const FuncProto& p) {
    const int ncode = static_cast<int>(p.code.size());
    const uint32_t nk = static_cast<uint32_t>(p.constants.size());
    const uint32_t regs = static_cast<uint32_t>(p.stackSize);
    auto reg = [&](uint32_t r) { return r < regs; };
    // An operand with the constant bit set names constant r & 0x7fff; otherwise it names a
    // register. For example, 0x8003 needs at least four constants.
    auto rk = [&](uint32_t r) { return (r & kConstBit) ? (r & 0x7fff) < nk : r < regs; };
    auto stringConst = [&](uint32_t r) {
      return (r & kConstBit) && (r & 0x7fff) < nk && p.constants[r & 0x7fff].isString();
    };
    auto target = [&](int pc, int32_t x) {
      // The 64-bit sum cannot overflow. For example, pc 5 with x -3 lands on 3, but x -7 lands on
      // -1 and is refused.
      int64_t t = static_cast<int64_t>(pc) + 1 + x;
      return t >= 0 && t < ncode;
    };
    // Only the jumps the machine counts against its step bound may go backwards.
    auto forward = [&](int pc, int32_t x) { return x >= 0 && target(pc, x); };
    // Jump targets stay below ncode, so control that runs straight through always reaches this
    // final return instead of leaving the code.
    check(p.code.back().op == kOpReturn, "a function does not end with a return");
    for (int pc = 0; pc < ncode; ++pc) {
      const Instr& i = p.code[pc];
      bool ok;
      switch (i.op) {
        case kOpLoadK:
          ok = reg(i.a) && i.x >= 0 && static_cast<uint32_t>(i.x) < nk;
          break;
        case kOpNewTable:
          // Room for as many keys as the function has instructions is the most a literal uses.
          ok = reg(i.a) && i.x >= 0 && i.x <= ncode;
          break;
        case kOpLoadInt:
        case kOpLoadBool:
        case kOpGetBase:
        case kOpLoadRoot:
        case kOpIncLocal:
        case kOpThrow:
        case kOpClose:
        case kOpReturn:
        case kOpYield:
          ok = reg(i.a);
          break;
        case kOpLoadNull:
          // Covers b registers starting at a. For example, a 2 with b 3 needs at least 5
          // registers.
          ok = static_cast<uint32_t>(i.a) + i.b <= regs;
          break;
        case kOpMove:
        case kOpUnm:
        case kOpNot:
        case kOpBitNot:
        case kOpResume:
        case kOpTypeof:
        case kOpClone:
          ok = reg(i.a) && reg(i.b);
          break;
        case kOpGetOuter:
          ok = reg(i.a) && i.b < p.outers.size();
          break;
        case kOpSetOuter:
          ok = i.a < p.outers.size() && rk(i.b);
          break;
        case kOpGetEnv:
          ok = reg(i.a) && stringConst(i.b);
          break;
        case kOpSetEnv:
          ok = stringConst(i.b) && rk(i.c);
          break;
        case kOpGet:
        case kOpDelete:
          ok = reg(i.a) && reg(i.b) && rk(i.c);
          break;
        case kOpSet:
          ok = reg(i.a) && rk(i.b) && rk(i.c);
          break;
        case kOpPrepCall:
          // Checking a + 1 also covers a, because both are compared with the same bound.
          ok = reg(i.a + 1u) && reg(i.b) && rk(i.c);
          break;
        case kOpNewSlot:
          ok = reg(i.a) && rk(i.b) && rk(i.c) && (i.x == -1 || (i.x >= 0 && reg(i.x)));
          break;
        case kOpJmp:
          ok = target(pc, i.x);
          break;
        case kOpJz:
          ok = reg(i.a) && forward(pc, i.x);
          break;
        case kOpJnz:
          ok = reg(i.a) && target(pc, i.x);
          break;
        case kOpJcmp:
          ok = rk(i.b) && rk(i.c) && i.flags >= kOpEq && i.flags <= kOpGe && target(pc, i.x);
          break;
        case kOpCall:
          // The function, `this` and the arguments are consecutive registers; the result goes
          // to a register of the caller below them.
          ok = i.c >= 1 && i.a <= i.b && static_cast<uint32_t>(i.b) + i.c < regs;
          break;
        case kOpClosure:
          // The operand count c must equal the nested prototype's default count, and the c
          // registers starting at b must exist.
          ok = reg(i.a) && i.x >= 0 && static_cast<size_t>(i.x) < p.protos.size() &&
               i.c == p.protos[i.x]->defaults && static_cast<uint32_t>(i.b) + i.c <= regs;
          break;
        case kOpNewArray:
          ok = reg(i.a) && i.x >= 0 && i.x <= ncode;
          break;
        case kOpAppend:
          ok = reg(i.a) && rk(i.b);
          break;
        case kOpNewClass:
          ok = reg(i.a) && (i.b == kNoReg || reg(i.b)) && (i.c == kNoReg || reg(i.c));
          break;
        case kOpForeach:
          // Uses the four consecutive registers a to a + 3.
          ok = i.a + 3u < regs && forward(pc, i.x);
          break;
        case kOpInstanceOf:
          ok = reg(i.a) && rk(i.b) && rk(i.c);
          break;
        case kOpIn:
          ok = reg(i.a) && rk(i.b) && reg(i.c);
          break;
        case kOpPushTrap:
          ok = reg(i.a) && forward(pc, i.x);
          break;
        case kOpPopTrap:
          ok = true;
          break;
        default:
          // Arithmetic and comparison opcodes form a contiguous range in the opcode numbering. Any
          // opcode not handled by a case is refused.
          if (i.op >= kOpAdd && i.op <= kOpCmp3) {
            ok = reg(i.a) && rk(i.b) && rk(i.c);
          } else {
            ok = false;
          }
          break;
      }
      if (!ok) {
        // Names the function in the message when it has a string name.
        std::string fn = p.name.isString() ? std::string(p.name.str()->view()) : "unknown";
        damaged("instruction " + std::to_string(pc) + " of function '" + fn +
                "' is invalid or has an operand out of range");
      }
    }
  }

  SharedState& ss_;
  Reader in_;
};

}  // namespace

// The payload is built in its own buffer so its length is known for the header. out is cleared
// only after every check passes, so a failed write leaves out unchanged.
bool writeBytecode(const Closure& c, std::string& out, std::string& error) {
  const FuncProto& p = *c.proto;
  if (!p.outers.empty()) {
    error = "a closure with free variables cannot be written";
    return false;
  }
  std::string payload;
  Writer w(payload);
  if (!w.proto(p, error)) return false;
  w.u32(static_cast<uint32_t>(c.defaults.size()));
  for (const Value& d : c.defaults) {
    if (!w.value(d)) {
      error = std::string("a default value of type ") + typeName(d.type) + " cannot be written";
      return false;
    }
  }
  if (payload.size() > kMaxBytecodePayload) {
    error = "the compiled function is too large";
    return false;
  }
  out.clear();
  // The header is 4 magic bytes, a u16 version, the two width bytes and a u32 payload length. That
  // is 12 bytes, which matches kBytecodeHeaderSize.
  out.append(kBytecodeMagic, sizeof kBytecodeMagic);
  Writer h(out);
  h.u16(kBytecodeVersion);
  h.u8(sizeof(int32_t));
  h.u8(sizeof(float));
  h.u32(static_cast<uint32_t>(payload.size()));
  out += payload;
  return true;
}

bool readBytecodeHeader(std::string_view header, uint32_t& payloadSize, std::string& error) {
  Reader in(header);
  // Input shorter than the magic fails here. Input that is longer but still short of 12 bytes
  // gives the ends-early message below.
  std::string_view magic = in.bytes(sizeof kBytecodeMagic);
  if (in.failed() || magic != std::string_view(kBytecodeMagic, sizeof kBytecodeMagic)) {
    error = "not a compiled squirrel function";
    return false;
  }
  uint16_t version = in.u16();
  uint8_t intSize = in.u8();
  uint8_t floatSize = in.u8();
  payloadSize = in.u32();
  if (in.failed()) {
    error = "the compiled function is damaged: it ends early";
    return false;
  }
  if (version != kBytecodeVersion) {
    error = "the compiled function has an unknown format version " + std::to_string(version);
    return false;
  }
  if (intSize != sizeof(int32_t) || floatSize != sizeof(float)) {
    error = "the compiled function was made for other integer or float widths";
    return false;
  }
  if (payloadSize > kMaxBytecodePayload) {
    error = "the compiled function is too large";
    return false;
  }
  return true;
}

Value readBytecodePayload(SharedState& ss, std::string_view payload, std::string& error) {
  // Only Damage is caught. Any other exception thrown while building the closure passes to the
  // caller.
  try {
    Loader loader(ss, payload);
    return loader.closure();
  } catch (const Damage& d) {
    error = "the compiled function is damaged: " + d.what;
    return Value();
  }
}

Value readBytecode(SharedState& ss, std::string_view bytes, std::string& error) {
  uint32_t size = 0;
  // If bytes is shorter than the header, the header check fails first, so the substr below never
  // starts past the end.
  if (!readBytecodeHeader(bytes.substr(0, kBytecodeHeaderSize), size, error)) return Value();
  std::string_view payload = bytes.substr(kBytecodeHeaderSize);
  // The lengths must agree exactly. This rejects a truncated or padded stream before any parsing
  // starts.
  if (payload.size() != size) {
    error = payload.size() < size ? "the compiled function is damaged: it ends early"
                                  : "the compiled function is damaged: bytes after the end";
    return Value();
  }
  return readBytecodePayload(ss, payload, error);
}

}  // namespace tsumugi::squirrel
