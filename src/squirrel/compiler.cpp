/*
 * Compiles script source into a tree of FuncProto bytecode prototypes in a single pass, with no
 * syntax tree. A recursive-descent Compiler pulls tokens from a Lexer and writes instructions as
 * it parses. It keeps one FuncState per function being compiled, chained through `parent`, so
 * nested functions can resolve names in the functions around them. Expressions come back as Exp
 * descriptors whose loads are put off until a register is needed, and registers are handed out and
 * freed in stack order. Errors are thrown as Failure and turned into a CompileError by
 * compileSource. Enum and const statements write into the shared constant table while compiling.
 */
#include "squirrel/compiler.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "squirrel/lexer.h"
#include "squirrel/opcodes.h"

namespace tsumugi::squirrel {

namespace {

// Upper bounds checked while compiling: registers per function in allocReg, constants per
// prototype in constant(), and parser recursion depth in Nesting.
constexpr int kMaxRegisters = 0x7f00;
constexpr int kMaxConstants = 0x7fff;
constexpr int kMaxNesting = 400;

// Thrown by fail() and caught only in compileSource; it carries the message and the source
// position to report.
struct Failure {
  std::string message;
  int line;
  int column;
};

// How an Exp's value is reached: nothing, a named local register, a temporary register, a
// compile-time constant, a captured outer slot, an environment lookup by name, or an object
// indexed by a key.
enum ExpKind { kEVoid, kELocal, kEReg, kEConst, kEOuter, kEEnv, kEIndex };

// A parsed expression whose load may still be put off: discharge() turns the outer, environment
// and index kinds into a temporary register.
struct Exp {
  Exp() = default;
  Exp(ExpKind k, int r) : kind(k), reg(r) {}
  ExpKind kind = kEVoid;
  int reg = 0;            // local or temporary register; the object of an index
  int key = 0;            // RK of an index or environment name
  int index = 0;          // outer index
  Value value;            // a compile-time constant
  bool baseCall = false;  // `base.x`: calls pass the current `this`
};

// A local in scope: `block` is the index of the block that declared it, which resolveOuter uses to
// mark that block as captured; `startPc` opens the range recorded in the prototype's local table.
struct LocalVar {
  Value name;
  int reg;
  int block;
  int startPc;
};

// A lexical block. Jumps from break and continue are collected in the innermost enclosing loop or
// switch block and patched when that block's end and continue target are known.
struct Block {
  int firstLocal;  // number of active locals when the block began
  bool isLoop = false;
  bool isSwitch = false;
  bool hasCapture = false;
  int trapDepth = 0;
  std::vector<int> breaks;
  std::vector<int> continues;
};

// Compile state of one function. `freeReg` is the next free register, and registers below it are
// in use. `trapDepth` counts the try blocks open at this point.
struct FuncState {
  FuncState* parent = nullptr;
  Ref<FuncProto> proto;
  std::vector<LocalVar> locals;
  std::vector<Block> blocks;
  int freeReg = 0;
  int trapDepth = 0;
  int lastLine = -1;
  // Deduplicates constants: maps a (type, payload) key to the index of the constant in the
  // prototype.
  std::map<std::pair<uint32_t, uintptr_t>, int> constIndex;
  // Calls whose arguments are being compiled: the register that receives `this`, and whether
  // it has been filled already (because an argument assigns to `this`).
  std::vector<std::pair<int, bool>> pendingThis;
};

// The single-pass parser and code generator. One instance compiles one source, and compileSource
// calls run() once.
class Compiler {
 public:
  Compiler(SharedState& ss, std::string_view src, std::string_view name, bool lineInfo)
      : ss_(ss), lex_(src), sourceName_(ss.makeString(name)), lineInfo_(lineInfo) {}

  // The main chunk is a function with the implicit parameter `this` in register 0 and varargs in
  // `vargv` in register 1.
  Ref<FuncProto> run() {
    FuncState main;
    main.proto = new FuncProto();
    main.proto->source = sourceName_;
    main.proto->name = ss_.makeString("main");
    fs_ = &main;
    enterBlock(false);
    declareLocalReg(ss_.makeString("this"));
    main.proto->params = 1;
    main.proto->varargs = true;
    declareLocalReg(ss_.makeString("vargv"));
    // Reads the first token: every parse routine expects lex_.token to already hold its first
    // token.
    advance();
    while (lex_.token != kTokEof) {
      statement();
      if (lex_.token == ';') advance();
    }
    // A lexical error can leave the token stream at end of input, which ends the loop without a
    // failure, so it is reported here.
    if (!lex_.error.empty()) fail(lex_.error);
    // Closing the top block records the main chunk's locals in the prototype's local table before
    // the final return.
    leaveBlock();
    emitReturnNull();
    fs_ = nullptr;
    return main.proto;
  }

 private:
  // ---------- tokens
  // A lexical error is placed where reading stopped; any other at the token that was wrong.
  [[noreturn]] void fail(const std::string& msg) {
    // Reports the lexer's reading position when it holds an error, and otherwise the start of the
    // current token.
    throw Failure{msg, lex_.error.empty() ? lex_.tokenLine : lex_.line,
                  lex_.error.empty() ? lex_.tokenColumn : lex_.column()};
  }
  void advance() {
    lex_.next();
    // The lexer reports errors by ending the token stream, so an error is raised here as soon as
    // the end turns up together with an error message.
    if (lex_.token == kTokEof && !lex_.error.empty()) fail(lex_.error);
  }
  void expect(int tok) {
    if (lex_.token != tok) {
      fail(std::string("expected '") + tokenName(tok) + "'");
    }
    advance();
  }
  Value expectIdent() {
    // The `constructor` keyword is accepted wherever a name is expected, so `constructor` can be
    // used as a member or key name.
    if (lex_.token != kTokIdent && lex_.token != kTokConstructor) fail("expected 'IDENTIFIER'");
    Value v = ss_.makeString(lex_.token == kTokConstructor ? "constructor" : lex_.text);
    advance();
    return v;
  }
  // Statements end at ';', '}', a new line or the end.
  void endStatement() {
    if (lex_.token == ';') {
      advance();
      return;
    }
    // A closing brace, the end of input or a line break also ends a statement, without consuming
    // it.
    if (lex_.token == '}' || lex_.token == kTokEof || lex_.newlineBefore) return;
    fail("end of statement expected (; or lf)");
  }

  // ---------- emission
  FuncProto& proto() { return *fs_->proto; }
  int pc() const { return static_cast<int>(fs_->proto->code.size()); }
  // Appends one instruction and returns its index. The operands a, b and c are narrowed to 16
  // bits, `x` holds jump offsets, counts and the like, and `flags` carries an extra choice of the
  // instruction.
  int emit(uint8_t op, int a = 0, int b = 0, int c = 0, int32_t x = 0, uint8_t flags = 0) {
    // A line entry is added only when the token line changes, so each entry covers the run of
    // instructions up to the next one.
    if (lineInfo_ && fs_->lastLine != lex_.tokenLine) {
      fs_->lastLine = lex_.tokenLine;
      proto().lines.emplace_back(pc(), lex_.tokenLine);
    }
    Instr i{op, flags, static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
            x};
    proto().code.push_back(i);
    return pc() - 1;
  }
  int emitJump(uint8_t op, int a = 0) { return emit(op, a, 0, 0, 0); }
  // Offsets are relative to the instruction after the jump: a jump at 10 to 15 stores x = 4.
  // Keeping the highest target stops retargetLast and jumpIfFalse from rewriting an instruction
  // that some jump lands after.
  void patchTo(int at, int target) {
    proto().code[at].x = target - at - 1;
    if (target > lastTarget_) lastTarget_ = target;
  }
  void patchHere(int at) { patchTo(at, pc()); }
  void emitReturnNull() { emit(kOpReturn, 0, 0, 0, 0, 0); }

  // Returns the prototype's index of `v`, adding the value on first use, so repeated literals
  // share one entry.
  int constant(const Value& v) {
    std::pair<uint32_t, uintptr_t> key{v.type, reinterpret_cast<uintptr_t>(v.u.p)};
    // Numbers and booleans are keyed by the low 32 bits of their payload, and other values by
    // their object pointer, so the same string object or number maps to the same index.
    if (v.type == kInteger || v.type == kFloat || v.type == kBool) key.second = v.u.i & 0xffffffffu;
    auto it = fs_->constIndex.find(key);
    if (it != fs_->constIndex.end()) return it->second;
    int k = static_cast<int>(proto().constants.size());
    if (k >= kMaxConstants) fail("too many constants");
    proto().constants.push_back(v);
    fs_->constIndex.emplace(key, k);
    return k;
  }
  int stringConst(std::string_view s) { return constant(ss_.makeString(s)); }

  // ---------- registers
  int nactive() const { return static_cast<int>(fs_->locals.size()); }
  // Registers from here up are temporaries.
  int firstTemp() const { return fs_->locals.empty() ? 0 : fs_->locals.back().reg + 1; }
  // Registers are handed out in stack order. The prototype's stackSize keeps the highest count
  // ever reached, which is the frame size the function needs.
  int allocReg() {
    int r = fs_->freeReg++;
    if (fs_->freeReg > kMaxRegisters) fail("too many local variables");
    if (fs_->freeReg > proto().stackSize) proto().stackSize = fs_->freeReg;
    return r;
  }
  // Only the top register can be freed, and only when it is a temporary. Constant operands and
  // locals are ignored, so freeing in the wrong order leaves the register allocated instead of
  // corrupting the stack.
  void freeReg(int r) {
    if (r & kConstBit) return;
    if (r >= firstTemp() && r == fs_->freeReg - 1) --fs_->freeReg;
  }
  // Frees an expression's temporaries from the top down.
  void freeExp(Exp& e) {
    if (e.kind == kEReg) {
      freeReg(e.reg);
    } else if (e.kind == kEIndex) {
      // An index whose key register lies above its object register frees the key first. With the
      // object in 5 and the key in 6, freeing 6 and then 5 releases both, while the other order
      // would release neither.
      if ((e.key & kConstBit) == 0 && e.key > e.reg) {
        freeReg(e.key);
        freeReg(e.reg);
      } else {
        freeReg(e.reg);
        freeReg(e.key);
      }
    }
  }

  // Allocates a fresh register and names it at once; used for `this`, parameters and `vargv`.
  void declareLocalReg(const Value& name) {
    int r = allocReg();
    fs_->locals.push_back({name, r, static_cast<int>(fs_->blocks.size()) - 1, pc()});
  }
  // Names the register just filled by an initialiser as a local.
  void nameLocal(const Value& name, int reg) {
    fs_->locals.push_back({name, reg, static_cast<int>(fs_->blocks.size()) - 1, pc()});
  }

  // The block remembers how many locals and traps were open when it began, so leaveBlock and
  // break/continue know what to unwind.
  void enterBlock(bool loop, bool isSwitch = false) {
    Block b;
    b.firstLocal = nactive();
    b.isLoop = loop;
    b.isSwitch = isSwitch;
    b.trapDepth = fs_->trapDepth;
    fs_->blocks.push_back(std::move(b));
  }
  // Ends a block: its locals go out of scope, captured ones are closed.
  void leaveBlock() {
    Block& b = fs_->blocks.back();
    // A captured local in the block has its outer closed from the block's first local upward. The
    // function's outermost block emits no close.
    if (b.hasCapture && fs_->blocks.size() > 1) emit(kOpClose, fs_->locals[b.firstLocal].reg);
    for (int i = b.firstLocal; i < nactive(); ++i) {
      auto& l = fs_->locals[i];
      proto().locals.push_back({l.name, l.reg, l.startPc, pc()});
    }
    fs_->locals.resize(b.firstLocal);
    // Every temporary above the remaining locals is released as well.
    fs_->freeReg = firstTemp();
    fs_->blocks.pop_back();
  }

  // ---------- expressions to registers
  void discharge(Exp& e) {
    switch (e.kind) {
      case kEOuter: {
        int r = allocReg();
        emit(kOpGetOuter, r, e.index);
        e = Exp{kEReg, r};
        break;
      }
      case kEEnv: {
        int r = allocReg();
        emit(kOpGetEnv, r, e.key);
        e = Exp{kEReg, r};
        break;
      }
      case kEIndex: {
        // The index's registers are freed before the result is allocated, so the result can reuse
        // the object's register: `o.k` with `o` in 5 loads into 5.
        freeExp(e);
        int r = allocReg();
        emit(kOpGet, r, e.reg, e.key);
        e = Exp{kEReg, r};
        break;
      }
      default:
        break;
    }
  }
  // Loads a constant into register r, using the immediate forms for null, booleans and integers
  // and a constant-table load for the rest.
  void loadConst(const Value& v, int r) {
    if (v.type == kNull) {
      emit(kOpLoadNull, r, 1);
    } else if (v.type == kBool) {
      emit(kOpLoadBool, r, v.u.i);
    } else if (v.type == kInteger) {
      emit(kOpLoadInt, r, 0, 0, v.u.i);
    } else {
      emit(kOpLoadK, r, 0, 0, constant(v));
    }
  }
  // When the instruction just written computed the temporary `from` (and is no jump target),
  // it writes `to` instead, which saves the move. Only instructions that read all their
  // operands before writing their destination qualify.
  bool retargetLast(int from, int to) {
    // Refuses when a jump lands at or after the current end. After a ternary, the first branch
    // also writes the same temporary and skips the last instruction, so retargeting that
    // instruction would leave the first branch's value in the wrong register.
    if (proto().code.empty() || pc() <= lastTarget_) return false;
    Instr& last = proto().code.back();
    if (last.a != from) return false;
    switch (last.op) {
      case kOpLoadK:
      case kOpLoadInt:
      case kOpLoadBool:
      case kOpMove:
      case kOpGetOuter:
      case kOpGetEnv:
      case kOpGet:
      case kOpUnm:
      case kOpNot:
      case kOpBitNot:
      case kOpTypeof:
        break;
      default:
        if (last.op >= kOpAdd && last.op <= kOpCmp3) break;
        return false;
    }
    last.a = static_cast<uint16_t>(to);
    return true;
  }
  // Puts the expression's value in register r exactly, moving it only when needed.
  void toReg(Exp& e, int r) {
    discharge(e);
    switch (e.kind) {
      case kEConst:
        loadConst(e.value, r);
        break;
      case kEReg:
        // A temporary computed by the last instruction is rewritten to target r directly; if that
        // isn't possible, a move is emitted.
        if (e.reg != r && retargetLast(e.reg, r)) break;
        [[fallthrough]];
      case kELocal:
        if (e.reg != r) emit(kOpMove, r, e.reg);
        break;
      default:
        fail("expression has no value");
    }
  }
  // An expression whose value is not used still runs its reads: an index or a name may not
  // exist (an error) or reach a _get metamethod.
  void evaluate(Exp& e) {
    if (e.kind == kEIndex || e.kind == kEEnv) discharge(e);
  }
  // Puts the value in a new register on top. The expression's own temporaries are freed first, so
  // a temporary already at the top ends up in the same register and no move is needed.
  int toNextReg(Exp& e) {
    discharge(e);
    freeExp(e);
    int r = allocReg();
    toReg(e, r);
    e = Exp{kEReg, r};
    return r;
  }
  // Returns the register already holding a local or temporary. Anything else is loaded into a new
  // one.
  int toAnyReg(Exp& e) {
    discharge(e);
    if (e.kind == kELocal || e.kind == kEReg) return e.reg;
    return toNextReg(e);
  }
  // Returns an RK operand: a constant index with kConstBit set, or a register.
  int toRK(Exp& e) {
    if (e.kind == kEConst) {
      int k = constant(e.value);
      return k | kConstBit;
    }
    return toAnyReg(e);
  }

  Exp constExp(const Value& v) {
    Exp e;
    e.kind = kEConst;
    e.value = v;
    return e;
  }

  // ---------- name resolution
  int findLocal(FuncState* fs, const Value& name) {
    for (int i = static_cast<int>(fs->locals.size()) - 1; i >= 0; --i) {
      if (fs->locals[i].name.u.o == name.u.o) return i;
    }
    return -1;
  }
  // Returns the index of `name` among fs's outers, adding entries as needed. A local of the parent
  // becomes an outer that refers to a register; a name further out becomes an outer that refers to
  // the parent's own outer, resolved recursively. The main chunk has no parent, so it never has
  // outers.
  int resolveOuter(FuncState* fs, const Value& name) {
    if (!fs->parent) return -1;
    auto& outers = fs->proto->outers;
    for (size_t i = 0; i < outers.size(); ++i) {
      if (outers[i].name.u.o == name.u.o) return static_cast<int>(i);
    }
    FuncState* parent = fs->parent;
    int l = findLocal(parent, name);
    if (l >= 0) {
      LocalVar& lv = parent->locals[l];
      // Marking the block lets leaveBlock and break/continue emit the close that detaches the
      // captured register when its scope ends.
      if (lv.block >= 0) parent->blocks[lv.block].hasCapture = true;
      outers.push_back({true, static_cast<uint16_t>(lv.reg), name});
      return static_cast<int>(outers.size()) - 1;
    }
    // Resolves the name in the parent first, so a variable three functions up is threaded through
    // every function in between.
    int up = resolveOuter(parent, name);
    if (up < 0) return -1;
    outers.push_back({false, static_cast<uint16_t>(up), name});
    return static_cast<int>(outers.size()) - 1;
  }
  // Looks up a name in this order: local, outer, compile-time constant (enum or const), and
  // otherwise an environment lookup at run time.
  Exp identifier(const Value& name) {
    int l = findLocal(fs_, name);
    if (l >= 0) return Exp{kELocal, fs_->locals[l].reg};
    int o = resolveOuter(fs_, name);
    if (o >= 0) {
      Exp e;
      e.kind = kEOuter;
      e.index = o;
      return e;
    }
    // Constants are read from the shared table while compiling, so only enum and const statements
    // already compiled are seen.
    if (Value* c = ss_.constTable.table()->get(name)) return constExp(*c);
    Exp e;
    e.kind = kEEnv;
    e.key = constant(name) | kConstBit;
    return e;
  }

  // ---------- statements
  void statement() {
    // Each statement counts one nesting level, so deeply nested blocks hit the depth limit too.
    Nesting guard(*this);
    switch (lex_.token) {
      case ';':
        advance();
        return;
      case kTokIf:
        ifStatement();
        return;
      case kTokWhile:
        whileStatement();
        return;
      case kTokDo:
        doWhileStatement();
        return;
      case kTokFor:
        forStatement();
        return;
      case kTokForeach:
        foreachStatement();
        return;
      case kTokSwitch:
        switchStatement();
        return;
      case kTokLocal:
        localStatement();
        return;
      case kTokReturn:
      case kTokYield: {
        bool isYield = lex_.token == kTokYield;
        // A `yield` anywhere in the body marks the prototype as a generator.
        if (isYield) proto().generator = true;
        advance();
        int base = fs_->freeReg;
        bool hasValue = false;
        int r = 0;
        if (lex_.token != ';' && lex_.token != '}' && lex_.token != kTokEof &&
            !lex_.newlineBefore) {
          // Lets the outermost expression of a return value know it is returned, so a ternary can
          // return straight from its first branch.
          tailReturn_ = !isYield;
          Exp e = commaExpression();
          tailReturn_ = false;
          r = toAnyReg(e);
          hasValue = true;
        }
        emit(isYield ? kOpYield : kOpReturn, r, 0, 0, 0, hasValue ? 1 : 0);
        // The returned value's temporaries are released once the return is emitted.
        fs_->freeReg = base;
        endStatement();
        return;
      }
      case kTokBreak:
      case kTokContinue: {
        bool isBreak = lex_.token == kTokBreak;
        advance();
        int bi = static_cast<int>(fs_->blocks.size()) - 1;
        while (bi >= 0 && !(fs_->blocks[bi].isLoop || (isBreak && fs_->blocks[bi].isSwitch))) --bi;
        if (bi < 0)
          fail(isBreak ? "'break' has to be in a loop block"
                       : "'continue' has to be in a loop block");
        Block& b = fs_->blocks[bi];
        // Try blocks opened inside the loop are popped before jumping out; with trapDepth 3 now
        // and 1 at the loop, two traps are popped.
        if (fs_->trapDepth > b.trapDepth) emit(kOpPopTrap, 0, fs_->trapDepth - b.trapDepth);
        bool capture = false;
        // A capture in any block between here and the loop requires closing the loop's locals
        // before leaving them.
        for (size_t j = bi; j < fs_->blocks.size(); ++j) capture |= fs_->blocks[j].hasCapture;
        // Closes from the loop block's first local, which covers every local declared inside the
        // loop.
        if (capture && b.firstLocal < nactive()) emit(kOpClose, fs_->locals[b.firstLocal].reg);
        int j = emitJump(kOpJmp);
        (isBreak ? b.breaks : b.continues).push_back(j);
        endStatement();
        return;
      }
      case kTokFunction:
        functionStatement();
        return;
      case kTokClass:
        classStatement();
        return;
      case kTokEnum:
        enumStatement();
        return;
      case kTokConst:
        constStatement();
        return;
      case '{':
        advance();
        enterBlock(false);
        while (lex_.token != '}') {
          if (lex_.token == kTokEof) fail("expected '}'");
          statement();
        }
        advance();
        leaveBlock();
        return;
      case kTokTry:
        tryStatement();
        return;
      case kTokThrow: {
        advance();
        int base = fs_->freeReg;
        Exp e = commaExpression();
        emit(kOpThrow, toAnyReg(e));
        fs_->freeReg = base;
        endStatement();
        return;
      }
      default:
        effectsOnly();
        endStatement();
        return;
    }
  }

  // An expression run for what it does: its value is dropped and its registers freed.
  void effectsOnly() {
    // Restores the register top afterwards, so the statement leaves no temporaries behind.
    int base = fs_->freeReg;
    discardValue_ = true;
    Exp e = commaExpression();
    discardValue_ = false;
    evaluate(e);
    fs_->freeReg = base;
  }

  // Compiles a condition and returns the jump taken when it is false.
  int condition() {
    int base = fs_->freeReg;
    Exp e = commaExpression();
    int j;
    // A condition that is a truthy constant needs no test, and -1 tells callers there is no jump
    // to patch. A falsy constant is still loaded and tested.
    if (e.kind == kEConst && e.value.truthy()) {
      j = -1;
    } else {
      int r = toAnyReg(e);
      j = jumpIfFalse(r, e.kind == kEReg);
    }
    fs_->freeReg = base;
    return j;
  }

  // Emits the jump taken when register r, just computed, is false. A comparison that has just
  // been written into r (and is no jump target) becomes one fused compare-and-jump.
  int jumpIfFalse(int r, bool inRegister) {
    // With no code yet, a harmless placeholder stands in for the last instruction, so nothing
    // fuses.
    Instr last = proto().code.empty() ? Instr{kOpJmp, 0, 0, 0, 0, 0} : proto().code.back();
    bool fusable = inRegister && last.a == r && pc() > lastTarget_ &&
                   (last.op == kOpLt || last.op == kOpLe || last.op == kOpGt || last.op == kOpGe ||
                    last.op == kOpEq || last.op == kOpNe);
    if (!fusable) return emitJump(kOpJz, r);
    // The comparison's own write is removed. The Jcmp carries the comparison opcode in its flags
    // and the compared operands in b and c, and jumps when that comparison does not hold.
    proto().code.pop_back();
    return emit(kOpJcmp, 0, last.b, last.c, 0, last.op);
  }

  // The comparison that holds exactly when `op` does not.
  static uint8_t negatedComparison(uint8_t op) {
    switch (op) {
      case kOpLt:
        return kOpGe;
      case kOpLe:
        return kOpGt;
      case kOpGt:
        return kOpLe;
      case kOpGe:
        return kOpLt;
      case kOpEq:
        return kOpNe;
      default:
        return kOpEq;
    }
  }

  // The body of if, while, for and foreach gets its own block, so locals declared in it are scoped
  // to it.
  void blockStatement() {
    enterBlock(false);
    statement();
    leaveBlock();
  }

  void ifStatement() {
    advance();
    expect('(');
    int jfalse = condition();
    expect(')');
    blockStatement();
    bool hasElse = false;
    if (lex_.token == kTokElse) {
      hasElse = true;
    } else if (lex_.token == ';') {
      // A statement separator before `else`.
      advance();
      hasElse = lex_.token == kTokElse;
    }
    if (hasElse) {
      advance();
      // The end of the then-branch jumps over the else-branch, and the false jump lands at the
      // start of the else-branch.
      int jend = emitJump(kOpJmp);
      if (jfalse >= 0) patchHere(jfalse);
      blockStatement();
      patchHere(jend);
    } else if (jfalse >= 0) {
      patchHere(jfalse);
    }
  }

  // Patches the loop's pending continue and break jumps. Must be called while the loop block is
  // the innermost block.
  void closeLoop(int continueTarget, int breakTarget) {
    Block& b = fs_->blocks.back();
    for (int j : b.continues) patchTo(j, continueTarget);
    for (int j : b.breaks) patchTo(j, breakTarget);
  }

  void whileStatement() {
    advance();
    expect('(');
    int start = pc();
    int jfalse = condition();
    expect(')');
    // The loop block is opened after the condition, so the condition itself is not inside it.
    enterBlock(true);
    blockStatement();
    int j = emitJump(kOpJmp);
    patchTo(j, start);
    // When the condition is a truthy constant there is no exit jump, and the loop ends only by a
    // break.
    if (jfalse >= 0) patchHere(jfalse);
    closeLoop(start, pc());
    leaveBlock();
  }

  void doWhileStatement() {
    advance();
    int start = pc();
    enterBlock(true);
    blockStatement();
    if (lex_.token == ';') advance();
    expect(kTokWhile);
    expect('(');
    int condPc = pc();
    int base = fs_->freeReg;
    Exp e = commaExpression();
    // The condition is tested at the bottom, and a true value jumps back to the start of the body.
    int j = emitJump(kOpJnz, toAnyReg(e));
    patchTo(j, start);
    fs_->freeReg = base;
    expect(')');
    // A continue goes to the condition, not the body, so the test still runs.
    closeLoop(condPc, pc());
    leaveBlock();
  }

  // The layout is: init, condition (whose false jump exits), body, increment, then a jump or
  // reversed compare back to the top.
  void forStatement() {
    advance();
    expect('(');
    // An outer plain block holds the init locals for the whole loop; the second leaveBlock at the
    // end closes it.
    enterBlock(false);
    if (lex_.token == kTokLocal) {
      localStatement(false);
    } else if (lex_.token != ';') {
      effectsOnly();
    }
    expect(';');
    int condPc = pc();
    int jfalse = -1;
    // A `i < n` condition on a local and a simple value compiles to one fused jump.
    if (lex_.token != ';') jfalse = condition();
    expect(';');
    // The increment is compiled now but placed after the body.
    int incStart = pc();
    if (lex_.token != ')') effectsOnly();
    expect(')');
    // The increment's instructions and line entries are cut out here and appended after the body.
    // Line entries are shifted by the distance the code moves.
    std::vector<Instr> inc(proto().code.begin() + incStart, proto().code.end());
    std::vector<std::pair<int, int>> incLines;
    proto().code.resize(incStart);
    while (!proto().lines.empty() && proto().lines.back().first >= incStart) {
      incLines.insert(incLines.begin(), proto().lines.back());
      proto().lines.pop_back();
    }
    // Resetting lastLine forces a fresh line entry at the next emit, so the body does not inherit
    // the increment's line.
    fs_->lastLine = -1;
    enterBlock(true);
    blockStatement();
    int continueTarget = pc();
    for (auto& [p, l] : incLines) proto().lines.emplace_back(p - incStart + continueTarget, l);
    for (auto& i : inc) proto().code.push_back(i);
    fs_->lastLine = -1;
    // This holds only when the condition compiled to one fused Jcmp placed exactly at the loop
    // top.
    if (jfalse == condPc && proto().code[condPc].op == kOpJcmp) {
      // A one-instruction condition is repeated at the bottom, reversed, so that each turn
      // runs one jump instead of two.
      const Instr test = proto().code[condPc];
      int j = emit(kOpJcmp, 0, test.b, test.c, 0, negatedComparison(test.flags));
      // With the increment removed, the body starts right after the top test, so the reversed test
      // jumps there while the original comparison holds.
      patchTo(j, condPc + 1);
    } else {
      int j = emitJump(kOpJmp);
      patchTo(j, condPc);
    }
    if (jfalse >= 0) patchHere(jfalse);
    closeLoop(continueTarget, pc());
    leaveBlock();
    // The first call closes the loop block, and the second closes the block that holds the init
    // locals.
    leaveBlock();
  }

  // The container, the key (or a hidden index), the value and the hidden iterator sit in four
  // consecutive registers, all named as locals so nothing in the body reuses them.
  void foreachStatement() {
    advance();
    expect('(');
    Value first = expectIdent();
    Value keyName, valName;
    if (lex_.token == ',') {
      advance();
      keyName = first;
      valName = expectIdent();
    } else {
      valName = first;
    }
    expect(kTokIn);
    enterBlock(false);
    Exp e = commaExpression();
    expect(')');
    // The container goes to a new register on top, so the key, value and iterator registers follow
    // directly after it.
    int container = toNextReg(e);
    nameLocal(ss_.makeString("@container@"), container);
    int k = allocReg();
    nameLocal(keyName.isNull() ? ss_.makeString("@index@") : keyName, k);
    int v = allocReg();
    nameLocal(valName, v);
    int it = allocReg();
    nameLocal(ss_.makeString("@iterator@"), it);
    // Sets the key, value and iterator registers to null before the first step.
    emit(kOpLoadNull, k, 3);
    int loop = pc();
    // Each pass of kOpForeach advances the iteration held in the registers after `container`. Its
    // jump, patched after the loop, is the exit.
    int jdone = emit(kOpForeach, container, 0, 0, 0);
    enterBlock(true);
    blockStatement();
    int j = emitJump(kOpJmp);
    patchTo(j, loop);
    patchHere(jdone);
    closeLoop(loop, pc());
    leaveBlock();
    leaveBlock();
  }

  // Each case compares the switch value with its label and jumps to the next test when they
  // differ. A body that ends falls into the next body, skipping that body's test.
  void switchStatement() {
    advance();
    expect('(');
    enterBlock(false);
    Exp e = commaExpression();
    int sw = toNextReg(e);
    nameLocal(ss_.makeString("@switch@"), sw);
    expect(')');
    expect('{');
    enterBlock(false, true);
    int nextTest = -1;     // jump to the next case test
    int fallThrough = -1;  // jump from the end of a body to the next body
    while (lex_.token == kTokCase) {
      advance();
      // The previous case's failed test lands here, at the next test.
      if (nextTest >= 0) patchHere(nextTest);
      int base = fs_->freeReg;
      Exp v = commaExpression();
      int rv = toRK(v);
      fs_->freeReg = base;
      int t = allocReg();
      // The comparison result goes into a temporary that is released right after the test.
      emit(kOpEq, t, sw, rv);
      nextTest = emitJump(kOpJz, t);
      fs_->freeReg = base;
      expect(':');
      // The end of the previous body jumps here, past this case's test, which gives the
      // fall-through between cases.
      if (fallThrough >= 0) patchHere(fallThrough);
      caseBody();
      fallThrough = emitJump(kOpJmp);
    }
    if (nextTest >= 0) patchHere(nextTest);
    if (lex_.token == kTokDefault) {
      advance();
      expect(':');
      if (fallThrough >= 0) patchHere(fallThrough);
      fallThrough = -1;
      caseBody();
    }
    if (fallThrough >= 0) patchHere(fallThrough);
    expect('}');
    Block& b = fs_->blocks.back();
    // Breaks inside the switch leave it here. The list is cleared so it is not patched twice.
    for (int j : b.breaks) patchHere(j);
    b.breaks.clear();
    leaveBlock();
    leaveBlock();
  }
  void caseBody() {
    enterBlock(false);
    while (lex_.token != kTokCase && lex_.token != kTokDefault && lex_.token != '}') {
      if (lex_.token == kTokEof) fail("expected '}'");
      statement();
    }
    leaveBlock();
  }

  // `allowFunction` is false inside a for-init: there the function form is not accepted and the
  // following ';' is left for forStatement.
  void localStatement(bool allowFunction = true) {
    advance();
    if (allowFunction && lex_.token == kTokFunction) {
      // The local is declared after its function: inside the body the name is not yet a local.
      advance();
      Value name = expectIdent();
      int r = allocReg();
      functionBody(name, r);
      nameLocal(name, r);
      return;
    }
    for (;;) {
      Value name = expectIdent();
      if (lex_.token == '=') {
        advance();
        Exp e = expression();
        int r = toNextReg(e);
        nameLocal(name, r);
      } else {
        // A local without an initialiser is set to null explicitly, since its register may hold an
        // earlier temporary.
        int r = allocReg();
        emit(kOpLoadNull, r, 1);
        nameLocal(name, r);
      }
      if (lex_.token != ',') break;
      advance();
    }
    // Each initialiser stays in the register it was computed into, and that register becomes the
    // local.
    if (allowFunction) endStatement();
  }

  void tryStatement() {
    advance();
    // The trap's register and its jump to the handler are filled in once the catch variable's
    // register and position are known.
    int trap = emit(kOpPushTrap, 0, 0, 0, 0);
    ++fs_->trapDepth;
    blockStatement();
    // The depth counts only the try body, so a break from the body pops the trap while a break
    // from the catch body does not.
    --fs_->trapDepth;
    emit(kOpPopTrap, 0, 1);
    int jend = emitJump(kOpJmp);
    expect(kTokCatch);
    expect('(');
    Value name = expectIdent();
    expect(')');
    enterBlock(false);
    int r = allocReg();
    nameLocal(name, r);
    // The thrown value is delivered into the catch variable's register, recorded in the trap
    // instruction.
    proto().code[trap].a = static_cast<uint16_t>(r);
    patchHere(trap);
    blockStatement();
    leaveBlock();
    patchHere(jend);
  }

  // `function a.b.c(...)` and `function a::b(...)`: a new slot in the named object.
  void functionStatement() {
    // Without a dot, the function becomes a new slot of `this` (register 0). With `a.b.c`, `a` is
    // resolved as a name, `a.b` is read, and `c` becomes the key.
    advance();
    Value name = expectIdent();
    Exp target;
    target.kind = kEReg;
    target.reg = 0;  // `this`
    bool plain = true;
    Value key = name;
    // Each step turns the previous key into an index read on the object so far, and the last name
    // read becomes the key.
    while (lex_.token == '.' || lex_.token == kTokDoubleColon) {
      advance();
      if (plain) {
        target = identifier(name);
        plain = false;
      } else {
        Exp obj = target;
        int o = toAnyReg(obj);
        target = Exp{};
        target.kind = kEIndex;
        target.reg = o;
        target.key = constant(key) | kConstBit;
      }
      key = expectIdent();
    }
    int objReg;
    if (plain) {
      objReg = 0;
    } else {
      objReg = toAnyReg(target);
    }
    int r = allocReg();
    functionBody(key, r);
    // The -1 in x means no attributes for the new slot.
    emit(kOpNewSlot, objReg, constant(key) | kConstBit, r, -1);
    // Releases every temporary used for the target object and the closure.
    fs_->freeReg = firstTemp();
  }

  // Mirrors functionStatement, but without a dot the class goes into `this` (register 0), and the
  // register top is restored to its value from before the statement.
  void classStatement() {
    advance();
    Value name = expectIdent();
    int base = fs_->freeReg;
    int objReg = 0;
    Value key = name;
    if (lex_.token == '.' || lex_.token == kTokDoubleColon) {
      Exp target = identifier(name);
      while (lex_.token == '.' || lex_.token == kTokDoubleColon) {
        advance();
        Value k = expectIdent();
        if (lex_.token == '.' || lex_.token == kTokDoubleColon) {
          int o = toAnyReg(target);
          Exp idx;
          idx.kind = kEIndex;
          idx.reg = o;
          idx.key = constant(k) | kConstBit;
          target = idx;
        } else {
          key = k;
        }
      }
      objReg = toAnyReg(target);
    }
    int r = allocReg();
    classBody(r);
    emit(kOpNewSlot, objReg, constant(key) | kConstBit, r, -1);
    fs_->freeReg = base;
  }

  // Reads one literal for enum and const: a number with an optional minus sign, a string or a
  // boolean.
  Value constLiteral() {
    bool neg = false;
    if (lex_.token == '-') {
      neg = true;
      advance();
    }
    Value v;
    switch (lex_.token) {
      case kTokInteger:
        // Negation is done in unsigned arithmetic, so negating the lowest 32-bit integer wraps
        // instead of overflowing.
        v = Value(neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(lex_.intValue))
                      : lex_.intValue);
        break;
      case kTokFloat:
        v = Value(neg ? -lex_.floatValue : lex_.floatValue);
        break;
      case kTokString:
        if (neg) fail("scalar expected : integer,float");
        v = ss_.makeString(lex_.text);
        break;
      case kTokTrue:
      case kTokFalse:
        if (neg) fail("scalar expected : integer,float");
        v = Value::boolean(lex_.token == kTokTrue);
        break;
      default:
        fail("scalar expected : integer,float or string");
    }
    advance();
    return v;
  }

  void enumStatement() {
    advance();
    Value name = expectIdent();
    expect('{');
    // The enum is a table built while compiling. It is stored under its name in the constant
    // table, and postfix() resolves `E.A` from it.
    Value table(kTable, new Table(ss_));
    // Members without a value are numbered by their own count: `enum E { A, B = 10, C }`
    // gives C = 1.
    int32_t next = 0;
    while (lex_.token != '}') {
      Value k = expectIdent();
      Value v;
      if (lex_.token == '=') {
        advance();
        v = constLiteral();
      } else {
        v = Value(next++);
      }
      table.table()->set(k, v);
      if (lex_.token == ',') advance();
    }
    advance();
    // From here on, `name` is found by identifier() before the environment is searched.
    ss_.constTable.table()->set(name, table);
  }

  void constStatement() {
    advance();
    Value name = expectIdent();
    expect('=');
    Value v = constLiteral();
    ss_.constTable.table()->set(name, v);
    endStatement();
  }

  // ---------- functions and classes
  // Parses `(params) { body }` into a new prototype and emits the closure into `target`.
  void functionBody(const Value& name, int target) {
    // The child gets its own FuncState chained to the current one, so its names can resolve to the
    // enclosing function's locals as outers.
    FuncState child;
    child.parent = fs_;
    child.proto = new FuncProto();
    child.proto->source = sourceName_;
    child.proto->name = name;
    FuncState* parent = fs_;
    fs_ = &child;
    enterBlock(false);
    declareLocalReg(ss_.makeString("this"));
    expect('(');
    // Default values occupy consecutive registers of the enclosing function, from defaultBase up,
    // one per defaulted parameter.
    int defaultBase = -1;
    int ndefaults = 0;
    while (lex_.token != ')') {
      if (lex_.token == kTokVarargs) {
        // Defaults and varargs cannot be mixed. A parameter without a default after one with a
        // default is rejected below.
        if (ndefaults > 0)
          fail("function with default parameters cannot have variable number of parameters");
        advance();
        child.proto->varargs = true;
        break;
      }
      Value p = expectIdent();
      declareLocalReg(p);
      child.proto->paramNames.push_back(p);
      if (lex_.token == '=') {
        advance();
        // Default values are computed by the enclosing function when it makes the closure.
        fs_ = parent;
        Exp d = expression();
        // The first default fixes the base, and toNextReg puts each following one on top of the
        // previous.
        if (defaultBase < 0) defaultBase = fs_->freeReg;
        toNextReg(d);
        ++ndefaults;
        fs_ = &child;
      } else if (ndefaults > 0) {
        fail("expected '='");
      }
      if (lex_.token == ',') {
        advance();
      } else if (lex_.token != ')') {
        fail("expected ')' or ','");
      }
    }
    advance();
    // The parameter count includes `this`: `function f(a, b)` gives 3.
    child.proto->params = static_cast<int>(child.locals.size());
    child.proto->defaults = ndefaults;
    if (child.proto->varargs) declareLocalReg(ss_.makeString("vargv"));
    // The body is one statement: usually a block, but `function f(x) return x + 1;` is one too.
    if (lex_.token == '{') {
      // The closing brace's line is the line of the return at the end.
      advance();
      while (lex_.token != '}') {
        if (lex_.token == kTokEof) fail("expected '}'");
        statement();
      }
      emitReturnNull();
      advance();
    } else {
      statement();
      emitReturnNull();
    }
    leaveBlock();
    fs_ = parent;
    int idx = static_cast<int>(proto().protos.size());
    proto().protos.push_back(child.proto);
    // Emitted in the enclosing function: b and c tell where the default values lie and how many
    // there are, and x is the index of the child prototype.
    emit(kOpClosure, target, ndefaults ? defaultBase : 0, ndefaults, idx);
    // The default-value registers are released once the closure has taken them.
    if (ndefaults) fs_->freeReg = defaultBase;
  }

  // `</ key = value, ... />` into a new table in the next register.
  int attributes() {
    advance();
    int r = allocReg();
    const int made = emit(kOpNewTable, r);
    int keys = 0;
    while (lex_.token != kTokAttrClose) {
      ++keys;
      Value k = expectIdent();
      int base = fs_->freeReg;
      Exp v;
      if (lex_.token == '=') {
        advance();
        v = expression();
      } else {
        v = constExp(Value());
      }
      int rv = toRK(v);
      emit(kOpNewSlot, r, constant(k) | kConstBit, rv, -1);
      fs_->freeReg = base;
      if (lex_.token == ',') advance();
    }
    advance();
    // Patched after the keys are counted, so the table is made with room for all of them.
    proto().code[made].x = keys;
    return r;
  }

  // `[extends Base] [</attrs/>] { members }` into `target`.
  void classBody(int target) {
    // The base class and class attributes are only needed by NewClass, so their registers are
    // freed right after it.
    int base = fs_->freeReg;
    int baseReg = kNoReg;
    if (lex_.token == kTokExtends) {
      advance();
      Exp b = expression();
      baseReg = toNextReg(b);
    }
    int attrReg = kNoReg;
    if (lex_.token == kTokAttrOpen) attrReg = attributes();
    // kNoReg in b or c means no base class or no attributes.
    emit(kOpNewClass, target, baseReg, attrReg);
    fs_->freeReg = base;
    expect('{');
    while (lex_.token != '}') {
      int mbase = fs_->freeReg;
      int memberAttrs = -1;
      if (lex_.token == kTokAttrOpen) memberAttrs = attributes();
      bool isStatic = false;
      if (lex_.token == kTokStatic) {
        isStatic = true;
        advance();
      }
      int keyRK;
      int valReg;
      if (lex_.token == kTokFunction) {
        advance();
        Value name = expectIdent();
        keyRK = constant(name) | kConstBit;
        valReg = allocReg();
        functionBody(name, valReg);
      } else if (lex_.token == kTokConstructor) {
        advance();
        Value name = ss_.makeString("constructor");
        keyRK = constant(name) | kConstBit;
        valReg = allocReg();
        functionBody(name, valReg);
      } else if (lex_.token == '[') {
        advance();
        Exp k = commaExpression();
        keyRK = toRK(k);
        expect(']');
        expect('=');
        Exp v = expression();
        valReg = toNextReg(v);
      } else {
        Value name = expectIdent();
        keyRK = constant(name) | kConstBit;
        expect('=');
        Exp v = expression();
        valReg = toNextReg(v);
      }
      // The member's attribute register goes in x (-1 for none), and flags 1 marks a static
      // member.
      emit(kOpNewSlot, target, keyRK, valReg, memberAttrs, isStatic ? 1 : 0);
      fs_->freeReg = mbase;
      if (lex_.token == ';' || lex_.token == ',') advance();
    }
    advance();
  }

  // ---------- expressions
  Exp commaExpression() {
    // Earlier operands are still evaluated for their effects, and the value is that of the last
    // one.
    Exp e = expression();
    while (lex_.token == ',') {
      advance();
      evaluate(e);
      freeExp(e);
      e = expression();
    }
    return e;
  }

  // Bounds the parser's recursion, so deeply nested source cannot exhaust the C++ stack.
  struct Nesting {
    Compiler& c;
    explicit Nesting(Compiler& comp) : c(comp) {
      // The counter is raised on entry and lowered by the destructor, so an exception thrown by
      // fail still keeps the count right as the stack unwinds.
      if (++c.depth_ > kMaxNesting) c.fail("expression or block nested too deeply");
    }
    ~Nesting() { --c.depth_; }
  };

  // Parses a ternary and then, at the lowest precedence, an optional assignment, new-slot or
  // compound assignment.
  Exp expression() {
    Nesting guard(*this);
    bool discard = discardValue_;
    discardValue_ = false;
    // Only the outermost expression of a statement sees the discard flag, which is cleared before
    // nested expressions parse. topDiscard_ lets a postfix ++ at the end of that statement skip
    // keeping its old value.
    topDiscard_ = discard;
    const bool tail = tailReturn_;
    tailReturn_ = false;
    Exp e = ternary(tail);
    int tok = lex_.token;
    switch (tok) {
      case '=':
      case kTokNewSlot:
      case kTokPlusEq:
      case kTokMinusEq:
      case kTokMulEq:
      case kTokDivEq:
      case kTokModEq:
        break;
      default:
        return e;
    }
    advance();
    if (tok == kTokNewSlot) return newSlot(e, discard);
    if (tok == '=') return assign(e, discard);
    int op = tok == kTokPlusEq    ? kOpAdd
             : tok == kTokMinusEq ? kOpSub
             : tok == kTokMulEq   ? kOpMul
             : tok == kTokDivEq   ? kOpDiv
                                  : kOpMod;
    return compound(e, op, discard, nullptr);
  }

  // The register that will hold an assignment's value: the lowest temporary the target uses.
  int targetBase(const Exp& e) {
    int base = fs_->freeReg;
    if (e.kind == kEIndex) {
      if (e.reg >= firstTemp()) base = std::min(base, e.reg);
      if (!(e.key & kConstBit) && e.key >= firstTemp()) base = std::min(base, e.key);
    }
    return base;
  }

  // Before `this` changes, the calls still collecting their arguments take its old value.
  void beforeThisChanges(const Exp& target) {
    // Only an assignment to `this` itself (register 0) matters. Each pending call then receives
    // the current `this` now, and the call instruction will skip its own copy.
    if (target.kind != kELocal || target.reg != 0) return;
    for (auto& [reg, filled] : fs_->pendingThis) {
      if (!filled) emit(kOpMove, reg, 0);
      filled = true;
    }
  }

  // Compiles `target = value` and returns an Exp for the assigned value, or an empty one when the
  // value is discarded.
  Exp assign(Exp target, bool discard) {
    beforeThisChanges(target);
    switch (target.kind) {
      case kELocal: {
        Exp v = expression();
        toReg(v, target.reg);
        freeExp(v);
        return target;
      }
      case kEOuter: {
        Exp v = expression();
        int r = toAnyReg(v);
        emit(kOpSetOuter, target.index, r);
        return v;
      }
      case kEEnv: {
        Exp v = expression();
        int r = toRK(v);
        emit(kOpSetEnv, 0, target.key, r);
        if (r & kConstBit) return v;
        return v;
      }
      case kEIndex: {
        int base = targetBase(target);
        Exp v = expression();
        int r = toRK(v);
        emit(kOpSet, target.reg, target.key, r);
        if (discard) {
          fs_->freeReg = base;
          return Exp{};
        }
        // A constant value needs no register, so the constant itself becomes the result.
        if (r & kConstBit) {
          fs_->freeReg = base;
          return v;
        }
        // The result is moved down to the lowest temporary of the target, so that everything above
        // it can be freed: with the object in 7 and the value in 8, the value is moved to 7.
        if (r != base) emit(kOpMove, base, r);
        fs_->freeReg = base;
        int rr = allocReg();
        return Exp{kEReg, rr};
      }
      default:
        fail("can't assign expression");
    }
  }

  // Compiles `target <- value`. A bare name creates a slot in `this` (register 0), and a local
  // cannot be the target.
  Exp newSlot(Exp target, bool discard) {
    int obj;
    int key;
    int base = targetBase(target);
    if (target.kind == kEIndex) {
      obj = target.reg;
      key = target.key;
    } else if (target.kind == kEEnv) {
      obj = 0;
      key = target.key;
    } else if (target.kind == kELocal) {
      fail("can't 'create' a local slot");
    } else {
      fail("can't create a slot here");
    }
    Exp v = expression();
    int r = toRK(v);
    emit(kOpNewSlot, obj, key, r, -1);
    // A discarded or constant value frees the target's temporaries; otherwise the value is kept in
    // the base register, as in assign.
    if (discard || (r & kConstBit)) {
      fs_->freeReg = base;
      return discard ? Exp{} : v;
    }
    if (r != base) emit(kOpMove, base, r);
    fs_->freeReg = base;
    return Exp{kEReg, allocReg()};
  }

  // `target op= value`, and ++/-- with `increment` set (prefix when postfixOld is null).
  Exp compound(Exp target, int op, bool discard, Exp* increment, bool postfix = false) {
    // The right-hand side is parsed inside apply, after the target's registers are set up, so its
    // temporaries sit above them.
    beforeThisChanges(target);
    // Changes the value in `reg` by `op` with the right-hand side.
    auto apply = [&](int reg) {
      Exp v = increment ? *increment : expression();
      int r = toRK(v);
      freeExp(v);
      emit(op, reg, reg, r);
    };
    // A postfix whose value is used keeps the value before in `reg` and changes a copy, which
    // `reg` then names; returns the register of the value before, or -1.
    auto copyForPostfix = [&](int& reg) {
      if (!postfix || discard) return -1;
      int old = reg;
      reg = allocReg();
      emit(kOpMove, reg, old);
      return old;
    };
    switch (target.kind) {
      case kELocal: {
        // The old value is copied to a new register before the local changes, and that copy is the
        // result.
        if (postfix && !discard) {
          int old = allocReg();
          emit(kOpMove, old, target.reg);
          apply(target.reg);
          return Exp{kEReg, old};
        }
        // Adding or subtracting a constant integer to a local becomes one IncLocal instruction; `x
        // -= 3` stores -3.
        if (increment && (op == kOpAdd || op == kOpSub) && increment->value.isInt()) {
          int32_t d = increment->value.u.i;
          emit(kOpIncLocal, target.reg, 0, 0, op == kOpAdd ? d : -d);
          return target;
        }
        apply(target.reg);
        return target;
      }
      case kEOuter:
      case kEEnv: {
        Exp cur = target;
        int base = fs_->freeReg;
        int rc = toNextReg(cur);
        // The result is read back from `base`: the value before for a postfix, else the new one.
        copyForPostfix(rc);
        apply(rc);
        if (target.kind == kEOuter) {
          emit(kOpSetOuter, target.index, rc);
        } else {
          emit(kOpSetEnv, 0, target.key, rc);
        }
        fs_->freeReg = base;
        if (discard) return Exp{};
        int res = allocReg();
        return Exp{kEReg, res};
      }
      case kEIndex: {
        // Reads the current value into a temporary, changes it, writes it back, and moves the
        // result (old or new) down to the lowest temporary the target used.
        int base = targetBase(target);
        int tmp = allocReg();
        emit(kOpGet, tmp, target.reg, target.key);
        int old = copyForPostfix(tmp);
        apply(tmp);
        emit(kOpSet, target.reg, target.key, tmp);
        if (discard) {
          fs_->freeReg = base;
          return Exp{};
        }
        // A postfix yields the value before the change, a prefix or `op=` the value after it.
        int result = old >= 0 ? old : tmp;
        if (result != base) emit(kOpMove, base, result);
        fs_->freeReg = base;
        return Exp{kEReg, allocReg()};
      }
      default:
        fail("can't assign expression");
    }
  }

  // `tail`: the value is returned from the function, so the first choice returns at once
  // instead of joining the second (which the return statement returns).
  Exp ternary(bool tail = false) {
    // A condition that is a comparison just computed into a temporary becomes a fused jump.
    Exp c = logicalOr();
    if (lex_.token != '?') return c;
    advance();
    int cr = toAnyReg(c);
    const bool inRegister = c.kind == kEReg;
    freeExp(c);
    int jfalse = jumpIfFalse(cr, inRegister);
    // In tail position, the first branch returns its value directly, and only the second branch's
    // value comes back to the return statement.
    if (tail) {
      const int base = fs_->freeReg;
      Exp a = expression();
      emit(kOpReturn, toAnyReg(a), 0, 0, 0, 1);
      fs_->freeReg = base;
      expect(':');
      patchHere(jfalse);
      return expression();
    }
    // Both branches write the same register, which is why retargetLast refuses to cross the join.
    int r = allocReg();
    Exp a = expression();
    toReg(a, r);
    freeExp(a);
    int jend = emitJump(kOpJmp);
    expect(':');
    patchHere(jfalse);
    Exp b = expression();
    toReg(b, r);
    freeExp(b);
    patchHere(jend);
    // Everything above the result register is released.
    fs_->freeReg = r + 1;
    return Exp{kEReg, r};
  }

  // Short-circuit `||`: the result register holds the left value, and a true value jumps past the
  // right operand, which otherwise overwrites that register.
  Exp logicalOr() {
    Exp l = logicalAnd();
    while (lex_.token == kTokOr) {
      advance();
      int r = toNextReg(l);
      // A true left value skips the right operand and keeps itself as the result.
      int j = emitJump(kOpJnz, r);
      Exp rhs = logicalAnd();
      toReg(rhs, r);
      freeExp(rhs);
      fs_->freeReg = r + 1;
      patchHere(j);
      l = Exp{kEReg, r};
    }
    return l;
  }

  // Short-circuit `&&` works like logicalOr with the test reversed. `in` shares this precedence
  // level.
  Exp logicalAnd() {
    Exp l = bitOr();
    for (;;) {
      if (lex_.token == kTokAnd) {
        advance();
        int r = toNextReg(l);
        int j = emitJump(kOpJz, r);
        Exp rhs = bitOr();
        toReg(rhs, r);
        freeExp(rhs);
        fs_->freeReg = r + 1;
        patchHere(j);
        l = Exp{kEReg, r};
      } else if (lex_.token == kTokIn) {
        advance();
        l = binary(l, kOpIn, &Compiler::bitOr);
      } else {
        return l;
      }
    }
  }

  // Evaluates both operands to RK form, frees them from the top down, and writes the result into
  // the lowest freed register: with operands in 5 and 6, the result goes to 5.
  Exp binary(Exp& l, int op, Exp (Compiler::*next)()) {
    int lr = toRK(l);
    Exp r = (this->*next)();
    int rr = toRK(r);
    // The right operand is freed first because registers are released in stack order.
    freeReg(rr);
    freeReg(lr);
    int dst = allocReg();
    emit(op, dst, lr, rr);
    return Exp{kEReg, dst};
  }

  // One level of left-associative binary operators: operands parsed by `operand`, joined by any
  // token of `ops`.
  struct BinaryOperator {
    int token;
    int op;
  };
  // Operators at one level are left-associative: `a - b - c` folds into `(a - b) - c` as the loop
  // goes on.
  Exp binaryLevel(std::initializer_list<BinaryOperator> ops, Exp (Compiler::*operand)()) {
    Exp l = (this->*operand)();
    for (;;) {
      auto found = std::find_if(ops.begin(), ops.end(),
                                [&](const BinaryOperator& o) { return o.token == lex_.token; });
      if (found == ops.end()) return l;
      advance();
      l = binary(l, found->op, operand);
    }
  }

  // The precedence chain runs from lowest to highest, each level parsing its operands with the
  // level below.
  Exp bitOr() { return binaryLevel({{'|', kOpBitOr}}, &Compiler::bitXor); }
  Exp bitXor() { return binaryLevel({{'^', kOpBitXor}}, &Compiler::bitAnd); }
  Exp bitAnd() { return binaryLevel({{'&', kOpBitAnd}}, &Compiler::equality); }
  Exp equality() {
    return binaryLevel({{kTokEq, kOpEq}, {kTokNe, kOpNe}, {kTokCmp3, kOpCmp3}},
                       &Compiler::relational);
  }
  Exp relational() {
    return binaryLevel({{'<', kOpLt},
                        {kTokLe, kOpLe},
                        {'>', kOpGt},
                        {kTokGe, kOpGe},
                        {kTokInstanceof, kOpInstanceOf}},
                       &Compiler::shift);
  }
  Exp shift() {
    return binaryLevel({{kTokShl, kOpShl}, {kTokShr, kOpShr}, {kTokUShr, kOpUShr}},
                       &Compiler::additive);
  }
  Exp additive() { return binaryLevel({{'+', kOpAdd}, {'-', kOpSub}}, &Compiler::multiplicative); }
  Exp multiplicative() {
    return binaryLevel({{'*', kOpMul}, {'/', kOpDiv}, {'%', kOpMod}}, &Compiler::unary);
  }

  Exp unaryOp(int op) {
    advance();
    Exp e = unary();
    // Negating a numeric constant is done while compiling, so `-5` stays a constant and never
    // needs a register.
    if (op == kOpUnm && e.kind == kEConst) {
      if (e.value.isInt()) {
        return constExp(Value(static_cast<int32_t>(0u - static_cast<uint32_t>(e.value.u.i))));
      }
      if (e.value.isFloat()) return constExp(Value(-e.value.u.f));
    }
    int r = toAnyReg(e);
    freeExp(e);
    int dst = allocReg();
    emit(op, dst, r);
    return Exp{kEReg, dst};
  }

  // Prefix operators. `++x` and `--x` are compound updates by the constant 1, and anything else
  // goes on to postfix.
  Exp unary() {
    Nesting guard(*this);
    switch (lex_.token) {
      case '-':
        return unaryOp(kOpUnm);
      case '!':
        return unaryOp(kOpNot);
      case '~':
        return unaryOp(kOpBitNot);
      case kTokTypeof:
        return unaryOp(kOpTypeof);
      case kTokClone:
        return unaryOp(kOpClone);
      case kTokResume:
        return unaryOp(kOpResume);
      case kTokInc:
      case kTokDec: {
        // A prefix increment keeps its value, so discard is false and the new value is the result.
        int op = lex_.token == kTokInc ? kOpAdd : kOpSub;
        advance();
        Exp target = unary();
        Exp one = constExp(Value(1));
        return compound(target, op, false, &one);
      }
      case kTokDelete: {
        advance();
        Exp target = unary();
        int obj, key;
        // Only an index or an environment name can be deleted. A bare name is deleted from `this`
        // (register 0).
        if (target.kind == kEIndex) {
          obj = target.reg;
          key = target.key;
        } else if (target.kind == kEEnv) {
          obj = 0;
          key = target.key;
        } else {
          fail("can't delete an expression");
        }
        freeExp(target);
        int dst = allocReg();
        emit(kOpDelete, dst, obj, key);
        return Exp{kEReg, dst};
      }
      default:
        return postfix();
    }
  }

  // Applies member access, indexing, calls and postfix ++/-- to a primary expression, left to
  // right.
  Exp postfix() {
    Exp e = primary();
    for (;;) {
      switch (lex_.token) {
        case '.': {
          advance();
          Value name = expectIdent();
          // Member access on a constant table is resolved while compiling, and an unknown member
          // is an error.
          if (e.kind == kEConst && e.value.isTable()) {
            // An enum member is known while compiling.
            Value* v = e.value.table()->get(name);
            if (!v)
              fail("invalid enum [no '" + std::string(name.str()->view()) + "' field in '" +
                   "enum']");
            e = constExp(*v);
            break;
          }
          bool baseCall = e.baseCall;
          int obj = toAnyReg(e);
          Exp idx;
          idx.kind = kEIndex;
          idx.reg = obj;
          idx.key = constant(name) | kConstBit;
          idx.baseCall = baseCall;
          e = idx;
          break;
        }
        case '[': {
          // A '[' on a new line begins a new statement (an array literal), not an index.
          if (lex_.newlineBefore) return e;
          advance();
          int obj = toAnyReg(e);
          Exp k = commaExpression();
          int key = toRK(k);
          expect(']');
          Exp idx;
          idx.kind = kEIndex;
          idx.reg = obj;
          idx.key = key;
          e = idx;
          break;
        }
        case '(': {
          e = call(e);
          break;
        }
        case kTokInc:
        case kTokDec: {
          // A ++ or -- on a new line belongs to the next statement.
          if (lex_.newlineBefore) return e;
          int op = lex_.token == kTokInc ? kOpAdd : kOpSub;
          advance();
          Exp one = constExp(Value(1));
          int t = lex_.token;
          // The old value is not needed when this is the whole statement, which is seen from the
          // following token ending it.
          bool discard = topDiscard_ && (t == ';' || t == ',' || t == ')' || t == '}' ||
                                         t == kTokEof || lex_.newlineBefore);
          e = compound(e, op, discard, &one, true);
          if (discard) return e;
          break;
        }
        default:
          return e;
      }
    }
  }

  // Lays out the function, then `this`, then the arguments in consecutive registers, and leaves
  // the result in the function's register.
  Exp call(Exp& e) {
    int f;
    // Only `obj.key(...)` without `base` uses PrepCall, which fills the function and its `this`
    // together. Every other callee gets the caller's `this` copied in.
    const bool copiesThis = !(e.kind == kEIndex && !e.baseCall);
    if (!copiesThis) {
      freeExp(e);
      f = allocReg();
      // Reserves the register above the function for `this`, which PrepCall fills.
      allocReg();
      emit(kOpPrepCall, f, e.reg, e.key);
    } else {
      // The call instruction copies `this` into the register above the function itself, which
      // saves a move per call; should an argument assign to `this`, the copy is made first.
      f = toNextReg(e);
      fs_->pendingThis.push_back({allocReg(), false});
    }
    advance();  // '('
    // Starts at 1 so that the count includes the `this` slot.
    int nargs = 1;
    while (lex_.token != ')') {
      Exp a = expression();
      toNextReg(a);
      ++nargs;
      if (lex_.token == ',') {
        advance();
      } else if (lex_.token != ')') {
        fail("expected ')' or ','");
      }
    }
    advance();
    uint8_t flags = 0;
    if (copiesThis) {
      // When an argument already wrote `this` in through beforeThisChanges, the copy flag is left
      // off so that the call does not overwrite it.
      flags = fs_->pendingThis.back().second ? 0 : kCallCopiesThis;
      fs_->pendingThis.pop_back();
    }
    emit(kOpCall, f, f, nargs, 0, flags);
    // The registers of the arguments and `this` are released, and the result stays in the
    // function's register.
    fs_->freeReg = f + 1;
    return Exp{kEReg, f};
  }

  // Literals, names and bracketed forms. Constants stay unloaded until a register is needed.
  Exp primary() {
    switch (lex_.token) {
      case kTokIdent: {
        Value name = ss_.makeString(lex_.text);
        advance();
        return identifier(name);
      }
      case kTokConstructor: {
        advance();
        return identifier(ss_.makeString("constructor"));
      }
      case kTokThis:
        advance();
        return Exp{kELocal, 0};
      case kTokBase: {
        advance();
        // `base` loads the base of the current class into a temporary, and baseCall makes calls
        // through it pass the current `this`.
        int r = allocReg();
        emit(kOpGetBase, r);
        Exp e{kEReg, r};
        e.baseCall = true;
        return e;
      }
      case kTokDoubleColon: {
        advance();
        int r = allocReg();
        // `::name` indexes the root loaded into a temporary by name.
        emit(kOpLoadRoot, r);
        Value name = expectIdent();
        Exp e;
        e.kind = kEIndex;
        e.reg = r;
        e.key = constant(name) | kConstBit;
        return e;
      }
      case kTokInteger: {
        Value v(lex_.intValue);
        advance();
        return constExp(v);
      }
      case kTokFloat: {
        Value v(lex_.floatValue);
        advance();
        return constExp(v);
      }
      case kTokString: {
        Value v = ss_.makeString(lex_.text);
        advance();
        return constExp(v);
      }
      case kTokNull:
        advance();
        return constExp(Value());
      case kTokTrue:
      case kTokFalse: {
        Value v = Value::boolean(lex_.token == kTokTrue);
        advance();
        return constExp(v);
      }
      case kTokLine: {
        // The line of the token is taken while compiling.
        Value v(static_cast<int32_t>(lex_.tokenLine));
        advance();
        return constExp(v);
      }
      case kTokFile:
        advance();
        return constExp(sourceName_);
      case '(': {
        advance();
        Exp e = commaExpression();
        expect(')');
        return e;
      }
      case '[': {
        advance();
        int r = allocReg();
        // The array is made with a size hint in x, patched to the element count once the closing
        // bracket is reached.
        int at = emit(kOpNewArray, r, 0, 0, 0);
        int n = 0;
        while (lex_.token != ']') {
          Exp v = expression();
          int rv = toRK(v);
          emit(kOpAppend, r, rv);
          freeExp(v);
          fs_->freeReg = r + 1;
          ++n;
          if (lex_.token == ',') advance();
          if (lex_.token == kTokEof) fail("expected ']'");
        }
        advance();
        // The hint is the number of elements: `[1, 2, 3]` stores 3.
        proto().code[at].x = n;
        return Exp{kEReg, r};
      }
      case '{': {
        advance();
        int r = allocReg();
        const int made = emit(kOpNewTable, r);
        // The table starts with room for its keys, as the layout of its slots depends on it.
        proto().code[made].x = tableBody(r, '}');
        return Exp{kEReg, r};
      }
      case kTokFunction: {
        advance();
        int r = allocReg();
        functionBody(ss_.makeString("unnamed"), r);
        return Exp{kEReg, r};
      }
      case '@': {
        // @(params) expression: a function returning the expression.
        advance();
        // The lambda's closure is written into a fresh temporary.
        int r = allocReg();
        lambdaBody(r);
        return Exp{kEReg, r};
      }
      case kTokClass: {
        advance();
        int r = allocReg();
        classBody(r);
        return Exp{kEReg, r};
      }
      default:
        fail(std::string("expression expected"));
    }
  }

  // A lambda's body is one expression returned as it is; it has no default parameters.
  void lambdaBody(int target) {
    FuncState child;
    child.parent = fs_;
    child.proto = new FuncProto();
    child.proto->source = sourceName_;
    child.proto->name = ss_.makeString("@lambda");
    FuncState* parent = fs_;
    fs_ = &child;
    enterBlock(false);
    declareLocalReg(ss_.makeString("this"));
    expect('(');
    while (lex_.token != ')') {
      if (lex_.token == kTokVarargs) {
        advance();
        child.proto->varargs = true;
        break;
      }
      Value p = expectIdent();
      declareLocalReg(p);
      child.proto->paramNames.push_back(p);
      if (lex_.token == ',') advance();
    }
    advance();
    child.proto->params = static_cast<int>(child.locals.size());
    if (child.proto->varargs) declareLocalReg(ss_.makeString("vargv"));
    // The body is compiled as a returned value, so a ternary in it returns from each branch
    // directly.
    tailReturn_ = true;
    Exp e = expression();
    tailReturn_ = false;
    int r = toAnyReg(e);
    emit(kOpReturn, r, 0, 0, 0, 1);
    leaveBlock();
    fs_ = parent;
    int idx = static_cast<int>(proto().protos.size());
    proto().protos.push_back(child.proto);
    emit(kOpClosure, target, 0, 0, idx);
  }

  // Table members until `close`: `key = value`, `[expr] = value`, `"key": value`,
  // `function name(...) {...}`, separated by optional commas. Returns how many there were.
  int tableBody(int r, int close) {
    // Each member is added with NewSlot, and the register top is restored after each member.
    int keys = 0;
    while (lex_.token != close) {
      ++keys;
      int base = fs_->freeReg;
      int key;
      int val;
      if (lex_.token == kTokFunction) {
        advance();
        Value name = expectIdent();
        key = constant(name) | kConstBit;
        val = allocReg();
        functionBody(name, val);
      } else if (lex_.token == '[') {
        advance();
        Exp k = commaExpression();
        key = toRK(k);
        expect(']');
        expect('=');
        Exp v = expression();
        val = toRK(v);
      } else if (lex_.token == kTokString) {
        // A string key may be followed by ':' or '=', as in JSON-style tables.
        key = stringConst(lex_.text) | kConstBit;
        advance();
        if (lex_.token == ':' || lex_.token == '=') {
          advance();
        } else {
          fail("expected ':'");
        }
        Exp v = expression();
        val = toRK(v);
      } else {
        Value name = expectIdent();
        key = constant(name) | kConstBit;
        expect('=');
        Exp v = expression();
        val = toRK(v);
      }
      emit(kOpNewSlot, r, key, val, -1);
      fs_->freeReg = base;
      if (lex_.token == ',') advance();
      if (lex_.token == kTokEof) fail("expected '}'");
    }
    advance();
    return keys;
  }

  SharedState& ss_;
  Lexer lex_;
  Value sourceName_;
  bool lineInfo_;
  FuncState* fs_ = nullptr;
  // Set by effectsOnly for the next expression() only, which clears it at once.
  bool discardValue_ = false;
  // True when the expression being parsed is a whole statement whose value is dropped.
  bool topDiscard_ = false;
  // Set while a return statement's value is compiled: consumed by the outermost expression.
  bool tailReturn_ = false;
  // The highest jump target patched so far: the peephole rewrites in retargetLast and jumpIfFalse
  // do not reach back across it.
  int lastTarget_ = 0;
  // Current parser nesting depth, kept by Nesting and limited to kMaxNesting.
  int depth_ = 0;  // the highest jump target so far: no peephole across it
};

}  // namespace

// Compiles a whole source into its main prototype. On failure it fills `error` with the message,
// line and column and returns an empty reference.
Ref<FuncProto> compileSource(SharedState& ss, std::string_view source, std::string_view sourceName,
                             bool lineInfo, CompileError& error) {
  Compiler c(ss, source, sourceName, lineInfo);
  try {
    return c.run();
  } catch (const Failure& f) {
    error.message = f.message;
    error.line = f.line;
    error.column = f.column;
    // Prototypes built before the failure are dropped with the compiler's state.
    return {};
  }
}

}  // namespace tsumugi::squirrel
