/*
 * Parses variable references from expression tokens into a tree in which each extra sigil wraps an
 * inner reference, then resolves that tree against the process-wide store on each use. The outer
 * sigil picks the integer or the string space. The inner reference supplies either an index
 * (integer inner) or a name (string inner). Resolution walks inward through resolveIndex or
 * resolveName and shares one template, resolveIn, for both spaces. Named references cache their
 * lookup and refresh it when the store's generation changes.
 */
#include "script/variable_ref.h"

#include "core/errors.h"
#include "script/messages.h"

namespace tsumugi::script {

// failed is set even when the state is quiet, so quiet callers can still tell that something went
// wrong.
void reportWithLocation(EvalState& state, const std::string& text) {
  state.failed = true;
  if (state.report) core::errorc(text, 1);
}

VariableRef::VariableRef(VariableRef&&) noexcept = default;
VariableRef& VariableRef::operator=(VariableRef&&) noexcept = default;
VariableRef::~VariableRef() = default;

VariableRef VariableRef::parse(const std::vector<Token>& tokens, size_t& pos) {
  // Each sigil of a chain nests one reference in the next, so the chain's length is checked
  // before anything recurses over it.
  size_t depth = 0;
  while (pos + depth < tokens.size() && tokens[pos + depth].type == Token::Operator &&
         (tokens[pos + depth].op == '%' || tokens[pos + depth].op == '$')) {
    ++depth;
  }
  // An over-long chain is skipped whole and gives an invalid reference, so the recursion in
  // parseChain never goes deeper than kMaxReferenceDepth.
  if (depth > kMaxReferenceDepth) {
    pos += depth;
    return VariableRef();
  }
  return parseChain(tokens, pos);
}

VariableRef VariableRef::parseChain(const std::vector<Token>& tokens, size_t& pos) {
  VariableRef ref;
  const Token& sigil = tokens[pos];
  if (sigil.type != Token::Operator || (sigil.op != '%' && sigil.op != '$')) return ref;
  // The type is set from the sigil even when the following token turns out to be unusable; in that
  // case the form stays Invalid.
  ref.string_ = sigil.op == '$';
  ++pos;
  const Token& next = tokens[pos];
  // "%$n" nests a string reference, so it names the integer variable whose name is the text of $n.
  // "$%3" nests an integer reference, so it selects the string numbered by the value of %3.
  if (next.type == Token::Operator && (next.op == '%' || next.op == '$')) {
    auto inner = std::make_unique<VariableRef>(parseChain(tokens, pos));
    if (!inner->valid()) return ref;
    ref.form_ = inner->isString() ? Form::NamedByRef : Form::NumberedByRef;
    ref.inner_ = std::move(inner);
  } else if (next.type == Token::Number) {
    ++pos;
    ref.form_ = Form::Numbered;
    double v = next.number;
    // An index out of range becomes -1. It parses as Numbered but resolves to null, with a report.
    ref.index_ = (v >= 0 && v < kNumberedVariables) ? static_cast<int>(v) : -1;
  } else if (next.type == Token::Word) {
    ++pos;
    ref.form_ = Form::Named;
    ref.name_ = next.text;
  }
  return ref;
}

VariableRef VariableRef::fromText(std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  size_t pos = 0;
  return parse(tokens, pos);
}

void VariableRef::reportBad(EvalState& state) const {
  reportWithLocation(state, msg(string_ ? Msg::BadStringVariable : Msg::BadIntVariable));
}

// Only called for Numbered and NumberedByRef; the latter reads the inner integer and accepts it
// only if the store calls it a valid index.
int VariableRef::resolveIndex(EvalState& state) const {
  if (form_ == Form::Numbered) return index_;
  int32_t* p = inner_->resolveInt(state);
  if (p == nullptr) return -1;
  return VariableStore::validIndex(*p) ? *p : -1;
}

bool VariableRef::resolveName(EvalState& state, std::string& name) const {
  std::string* p = inner_->resolveString(state);
  if (p == nullptr) return false;
  name = *p;
  return true;
}

bool VariableRef::variableName(EvalState& state, std::string& name) const {
  if (form_ == Form::Named) {
    name = name_;
    return true;
  }
  // A Named reference gives its own name. NamedByRef gives the current text of its inner string
  // variable; every other form fails.
  return form_ == Form::NamedByRef && resolveName(state, name);
}

namespace {

// The integer and the string spaces of the store, for the one resolver below.
struct IntSpace {
  static int32_t* numbered(VariableStore& store, int index) { return &store.numberedInt(index); }
  static int32_t* named(VariableStore& store, std::string_view name) { return store.findInt(name); }
};
struct StringSpace {
  static std::string* numbered(VariableStore& store, int index) {
    return &store.numberedString(index);
  }
  static std::string* named(VariableStore& store, std::string_view name) {
    return store.findString(name);
  }
};

}  // namespace

template <typename Space>
auto VariableRef::resolveIn(EvalState& state) const {
  VariableStore& store = variables();
  // The result type comes from the space: int32_t* for IntSpace and std::string* for StringSpace.
  decltype(Space::named(store, {})) result = nullptr;
  switch (form_) {
    case Form::Invalid:
      break;
    case Form::Numbered:
    case Form::NumberedByRef: {
      int index = resolveIndex(state);
      if (index >= 0) result = Space::numbered(store, index);
      break;
    }
    case Form::Named:
      // The lookup is repeated only after the generation changes. A null result is cached as well,
      // so a missing name is not looked up again until something is declared or erased.
      if (cachedGeneration_ != store.generation()) {
        cached_ = Space::named(store, name_);
        cachedGeneration_ = store.generation();
      }
      result = static_cast<decltype(result)>(cached_);
      break;
    case Form::NamedByRef: {
      std::string name;
      if (resolveName(state, name)) result = Space::named(store, name);
      break;
    }
  }
  // Every failed form is reported here once, with the message chosen by the reference's own type.
  if (result == nullptr) reportBad(state);
  return result;
}

int32_t* VariableRef::resolveIntSlow(EvalState& state) const {
  return resolveIn<IntSpace>(state);
}

std::string* VariableRef::resolveString(EvalState& state) const {
  return resolveIn<StringSpace>(state);
}

}  // namespace tsumugi::script
