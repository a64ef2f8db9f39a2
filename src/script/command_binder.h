// The row binder: turns a plain C++ function into a CommandRow, deriving from the function's
// parameter list everything the three languages need, so that a command is one row plus one
// function and the counts cannot drift from the code.
//
//   void getWeek(int32_t year, int32_t month, int32_t day, OutInt& weekday);
//   void print(Rest<Shown> values);
//   void setMessSpeed(int32_t current, std::optional<int32_t> setting);
//   void len(OutInt& length, std::string_view text);
//   constexpr CommandRow kRows[] = {command<getWeek>("getWeek"), command<print>("print"),
//                                   command<setMessSpeed>("setMessSpeed").noEffectYet(),
//                                   ownCommand<len>("len")};
//
// Parameter types:
//   int32_t, uint32_t, double   a number argument (int32_t truncates toward zero)
//   int64_t                     an int argument, widened (for functions that take 64-bit counts)
//   std::string_view            a text argument (bytes; valid for the call)
//   Shown                       any value as text: a number in its shortest decimal form
//   OutInt&, OutText&           a result: in the own language the variable named by that
//                               argument (checked before the call: "数値変数が不正です" /
//                               "文字列変数が不正です"); in Lua and Squirrel a returned value
//   OutValue&                   a result that is a number or a text, as the function decides
//   InOutText&                  own language only: a string variable read and written back
//   std::optional<T>            an optional input (T one of the inputs above)
//   Rest<T>                     every remaining argument as T (a variadic tail)
//   IfGiven<OutInt>&, ...       an optional result: in the own language written only when the
//                               script passes that argument and it names a variable of the
//                               kind (nothing is reported otherwise); elsewhere a returned value
//   OutList&                    a list result: in the own language the variables named by the
//                               remaining arguments, one piece each; elsewhere one list value
//   Args&                       first parameter only: the raw accessor view, for the rare
//                               command that needs more (per-language forms)
// A function that returns int32_t or std::string gives that value as a result, as an OutInt& or
// OutText& parameter would: by default after its parameters; `ResultAt::First` puts it before
// them (own-language commands that name their result variable first, `rand %n, 1, 6`), and
// `ResultAt::LastIfGiven` makes it an optional last result (IfGiven). So a subsystem function
// binds directly, with no forwarder:
//   int sdStatus(int channel);           command<sdStatus>("sd_status")       int, out int
//   int32_t randomInRange(int32_t, int32_t);
//                                        ownCommand<randomInRange, ResultAt::First>("rand")
// Order: inputs, then results, then the optional part (optional inputs, or one tail, or
// optional results, or one list result). `ownCommand` rows serve the own language only, where
// results are arguments like any other: there inputs and results may come in any order before
// the optional part.
// From these the binder derives the argument-count check ("引数の数が不正です", before the
// call), each argument's conversion, the result writes (a result the function leaves unset
// writes nothing in the own language and nil in Lua and Squirrel), the number of values Lua
// gets (Squirrel: one when there are any), and the signature `tsumugi-tool commands` prints.
//
// Hosting a language: a Lua or Squirrel host fills one ArgumentAccessors table for its machine
// (resultsAreArguments false: results are pushed, inputs are numbered without them) and, for
// each row of forEachForeignCommand, calls callCommand(row, language, accessors, machine); it
// then returns row.results values (Lua) or one value when row.results > 0 (Squirrel). Nothing
// in a command changes per language. Header-only; main thread (commands run there).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/source_place.h"
#include "script/command_registry.h"

namespace tsumugi::script {

// A result the function sets; unset means "no value".
class OutInt {
 public:
  OutInt& operator=(int32_t value) {
    value_ = value;
    return *this;
  }
  const std::optional<int32_t>& value() const { return value_; }

 private:
  std::optional<int32_t> value_;
};

class OutText {
 public:
  OutText& operator=(std::string_view value) {
    value_.emplace(value);
    return *this;
  }
  const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> value_;
};

// A result that is a number or a text, whichever the function sets.
class OutValue {
 public:
  OutValue& operator=(int32_t value) {
    number_ = value;
    text_.reset();
    return *this;
  }
  OutValue& operator=(std::string_view value) {
    text_.emplace(value);
    number_.reset();
    return *this;
  }
  const std::optional<int32_t>& number() const { return number_; }
  const std::optional<std::string>& text() const { return text_; }

 private:
  std::optional<int32_t> number_;
  std::optional<std::string> text_;
};

// A string variable the command reads and may write back (own language only).
class InOutText {
 public:
  explicit InOutText(std::string_view initial) : value_(initial) {}
  const std::string& value() const { return value_; }
  InOutText& operator=(std::string_view value) {
    value_.assign(value);
    written_ = true;
    return *this;
  }
  bool written() const { return written_; }

 private:
  std::string value_;
  bool written_ = false;
};

// An optional result (see above); assigned like the result it wraps.
template <class Out>
class IfGiven : public Out {
 public:
  using Out::operator=;
};

// A list of texts. In the own language each piece goes to the next result variable: a string
// variable takes the text, an integer variable the number `toInt` reads from it (no number
// without toInt).
class OutList {
 public:
  OutList& operator=(std::vector<std::string> pieces) {
    pieces_ = std::move(pieces);
    return *this;
  }
  const std::optional<std::vector<std::string>>& pieces() const { return pieces_; }
  int32_t (*toInt)(std::string_view) = nullptr;

 private:
  std::optional<std::vector<std::string>> pieces_;
};

// Any argument as text: a string as it is, a number in its shortest decimal form.
struct Shown {
  std::string text;
};
Shown shownArgument(Args& a, int k);

// The arguments from one position to the last, each read as T on demand.
template <class T>
class Rest;

// Where a function's returned value goes among the command's arguments (see above).
enum class ResultAt { Last, First, LastIfGiven };

namespace binder {

enum class Role { Input, Result, Optional, Tail, OptionalResult, ResultList };

template <class P>
struct Param;  // how one parameter type is read, written and described

template <>
struct Param<int32_t> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "int";
  static int32_t read(Args& a, int k) { return a.i(k); }
};
template <>
struct Param<int64_t> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "int";
  static int64_t read(Args& a, int k) { return a.i(k); }
};
template <>
struct Param<uint32_t> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "uint";
  static uint32_t read(Args& a, int k) { return a.u(k); }
};
template <>
struct Param<double> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "number";
  static double read(Args& a, int k) { return a.d(k); }
};
template <>
struct Param<std::string_view> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "text";
  static std::string_view read(Args& a, int k) { return a.s(k); }
};
template <>
struct Param<Shown> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "value";
  static Shown read(Args& a, int k) { return shownArgument(a, k); }
};
template <>
struct Param<OutInt&> {
  static constexpr Role role = Role::Result;
  static constexpr std::string_view text = "out int";
  static bool check(Args& a, int k) { return a.requireIntRef(k); }
  static OutInt read(Args&, int) { return {}; }
  static void write(Args& a, int k, const OutInt& r) {
    if (r.value()) {
      a.outInt(k, *r.value());
    } else {
      a.outNil();
    }
    a.endValue();
  }
};
template <>
struct Param<OutText&> {
  static constexpr Role role = Role::Result;
  static constexpr std::string_view text = "out text";
  static bool check(Args& a, int k) { return a.requireStringRef(k); }
  static OutText read(Args&, int) { return {}; }
  static void write(Args& a, int k, const OutText& r) {
    if (r.value()) {
      a.outText(k, *r.value());
    } else {
      a.outNil();
    }
    a.endValue();
  }
};

template <>
struct Param<OutValue&> {
  static constexpr Role role = Role::Result;
  static constexpr std::string_view text = "out value";
  static bool check(Args& a, int k) { return a.isIntRef(k) || a.requireStringRef(k); }
  static OutValue read(Args&, int) { return {}; }
  static void write(Args& a, int k, const OutValue& r) {
    if (r.number()) {
      a.outInt(k, *r.number());
    } else if (r.text()) {
      a.outText(k, *r.text());
    } else {
      a.outNil();
    }
    a.endValue();
  }
};
template <>
struct Param<InOutText&> {
  static constexpr Role role = Role::Result;
  static constexpr std::string_view text = "inout text";
  static constexpr bool ownOnly = true;
  static bool check(Args& a, int k) { return a.requireStringRef(k); }
  static InOutText read(Args& a, int k) { return InOutText(a.s(k)); }
  static void write(Args& a, int k, const InOutText& r) {
    if (r.written()) a.outText(k, r.value());
  }
};

template <class Out>
struct Param<IfGiven<Out>&> {
  static constexpr Role role = Role::OptionalResult;
  static constexpr std::string_view text = Param<Out&>::text;
  static IfGiven<Out> read(Args&, int) { return {}; }
  static void write(Args& a, int k, const IfGiven<Out>& r) {
    if (!a.resultsAreArguments()) {
      Param<Out&>::write(a, k, r);
      return;
    }
    if (k > a.count()) return;
    if constexpr (std::is_same_v<Out, OutInt>) {
      if (r.value() && a.isIntRef(k)) a.outInt(k, *r.value());
    } else {
      if (r.value() && a.isStringRef(k)) a.outText(k, *r.value());
    }
  }
};

template <>
struct Param<OutList&> {
  static constexpr Role role = Role::ResultList;
  static constexpr std::string_view text = "out list";
  static OutList read(Args&, int) { return {}; }
  static void write(Args& a, int first, const OutList& r) {
    const bool own = a.resultsAreArguments();
    if (!r.pieces()) {
      if (!own) {
        a.outNil();
        a.endValue();
      }
      return;
    }
    const std::vector<std::string>& pieces = *r.pieces();
    if (own) {
      for (size_t i = 0; i < pieces.size(); ++i) {
        const int k = first + static_cast<int>(i);
        if (k > a.count()) break;
        if (a.isStringRef(k)) {
          a.outText(k, pieces[i]);
        } else if (r.toInt != nullptr && a.isIntRef(k)) {
          a.outInt(k, r.toInt(pieces[i]));
        }
      }
      return;
    }
    a.beginList();
    for (size_t i = 0; i < pieces.size(); ++i) {
      a.outText(first + static_cast<int>(i), pieces[i]);
      a.storeElement(static_cast<int>(i) + 1);
    }
    a.endValue();
  }
};

template <class T>
concept InputType = Param<T>::role == Role::Input;

template <class T>
struct Param<std::optional<T>> {
  static_assert(InputType<T>, "optional arguments are inputs");
  static constexpr Role role = Role::Optional;
  static constexpr std::string_view text = Param<T>::text;
  static std::optional<T> read(Args& a, int k) {
    if (k > a.count()) return std::nullopt;
    return Param<T>::read(a, k);
  }
};

}  // namespace binder

template <class T>
class Rest {
  static_assert(binder::InputType<T>, "a tail holds inputs");

 public:
  Rest(Args& a, int first) : a_(&a), first_(first) {}
  int size() const { return a_->count() >= first_ ? a_->count() - first_ + 1 : 0; }
  T operator[](int i) const { return binder::Param<T>::read(*a_, first_ + i); }

 private:
  Args* a_;
  int first_;
};

namespace binder {

template <class T>
struct Param<Rest<T>> {
  static constexpr Role role = Role::Tail;
  static constexpr std::string_view text = Param<T>::text;
  static Rest<T> read(Args& a, int k) { return Rest<T>(a, k); }
};

template <class P>
concept Bindable = requires {
  Param<P>::role;
};

template <class P>
concept ResultParam = Bindable<P> && Param<P>::role == Role::Result;

// Parameters the binder writes back after the call.
template <class P>
concept Written = Bindable<P> &&
    (Param<P>::role == Role::Result || Param<P>::role == Role::OptionalResult ||
     Param<P>::role == Role::ResultList);

template <class P>
concept OwnOnly = requires {
  Param<P>::ownOnly;
};

// A stored parameter: inputs by value, results as the object the function writes into.
template <class P>
using Stored = std::remove_cvref_t<P>;

template <class... P>
struct Shape {
  static constexpr Role roles[sizeof...(P) + 1] = {Param<P>::role..., Role::Input};
  static constexpr int count = sizeof...(P);
  static constexpr int countOf(Role role) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += roles[i] == role ? 1 : 0;
    return n;
  }
  static constexpr int inputs = countOf(Role::Input);
  static constexpr int required = inputs + countOf(Role::Result);
  static constexpr int optionals = countOf(Role::Optional);
  static constexpr int optionalResults = countOf(Role::OptionalResult);
  static constexpr bool tail = countOf(Role::Tail) > 0;
  static constexpr bool list = countOf(Role::ResultList) > 0;
  static constexpr int results = countOf(Role::Result) + optionalResults + (list ? 1 : 0);
  static constexpr bool ownOnly = (OwnOnly<P> || ...);

  // The optional part comes last and is of one kind: optional inputs, or one tail, or
  // optional results, or one list result. Before it, inputs come before results, so that
  // every language numbers the arguments it is given the same way; where only the own
  // language is served (results are arguments there) inputs and results may mix.
  static constexpr bool ordered(bool ownLanguageOnly) {
    int stage = 0;  // 0 inputs, 1 results, 2 the optional part
    Role optionalKind = Role::Input;
    for (int i = 0; i < count; ++i) {
      const Role r = roles[i];
      if (r == Role::Input || r == Role::Result) {
        if (stage == 2) return false;
        if (!ownLanguageOnly) {
          const int s = r == Role::Input ? 0 : 1;
          if (s < stage) return false;
          stage = s;
        }
        continue;
      }
      if (stage == 2 && (r != optionalKind || r == Role::Tail || r == Role::ResultList)) {
        return false;
      }
      stage = 2;
      optionalKind = r;
    }
    return true;
  }

  static constexpr bool isResult(Role r) {
    return r == Role::Result || r == Role::OptionalResult || r == Role::ResultList;
  }

  // Own-language position of parameter i (1-based): its place in the list. Elsewhere results
  // are not arguments, so inputs after them move up.
  static constexpr int position(int i, bool resultsAreArguments) {
    if (resultsAreArguments || isResult(roles[i])) return i + 1;
    int p = 0;
    for (int j = 0; j <= i; ++j) {
      if (!isResult(roles[j])) ++p;
    }
    return p;
  }

  // The argument counts a call may have; -1: no upper bound.
  static constexpr int ownMost = tail || list ? -1 : required + optionals + optionalResults;
  static constexpr int foreignMost = tail ? -1 : inputs + optionals;

  static constexpr size_t textLength() {
    size_t n = 0;
    ((n += Param<P>::text.size() + 6), ...);
    return n + 1;
  }
  static constexpr auto buildText() {
    std::array<char, textLength()> out{};
    [[maybe_unused]] size_t at = 0;
    [[maybe_unused]] bool first = true;
    [[maybe_unused]] auto add = [&](std::string_view piece) {
      for (char c : piece) out[at++] = c;
    };
    [[maybe_unused]] auto one = [&](Role role, std::string_view text) {
      if (!first) add(", ");
      first = false;
      const bool optional = role == Role::Optional || role == Role::OptionalResult;
      if (optional) add("[");
      add(text);
      if (optional) add("]");
      if (role == Role::Tail || role == Role::ResultList) add("...");
    };
    (one(Param<P>::role, Param<P>::text), ...);
    return out;
  }
  static constexpr auto textStorage = buildText();
};

// The parameters the binder serves: the function's own, with the returned value's result
// object put in its place (`slot`, -1 when nothing is returned); the function itself takes the
// parameters from `first` on, all but the slot.
template <class R, ResultAt kAt, class... P>
struct Layout {
  static_assert(!std::is_same_v<R, R>,
                "a command function returns void, int32_t or std::string; another returned type "
                "needs a conversion the row cannot show");
};
template <ResultAt kAt, class... P>
struct Layout<void, kAt, P...> {
  static_assert(kAt == ResultAt::Last, "a function that returns nothing has no result to place");
  using Params = Shape<P...>;
  static constexpr int slot = -1;
  static constexpr size_t first = 0;
};

template <class R>
struct ReturnedAs;  // the result object of a returned type
template <>
struct ReturnedAs<int32_t> {
  using Out = OutInt;
};
template <>
struct ReturnedAs<std::string> {
  using Out = OutText;
};
template <class R>
concept Returnable = requires {
  typename ReturnedAs<R>::Out;
};
template <class R>
using OutOf = typename ReturnedAs<R>::Out;

template <Returnable R, class... P>
struct Layout<R, ResultAt::Last, P...> {
  using Params = Shape<P..., OutOf<R>&>;
  static constexpr int slot = sizeof...(P);
  static constexpr size_t first = 0;
};
template <Returnable R, class... P>
struct Layout<R, ResultAt::First, P...> {
  using Params = Shape<OutOf<R>&, P...>;
  static constexpr int slot = 0;
  static constexpr size_t first = 1;
};
template <Returnable R, class... P>
struct Layout<R, ResultAt::LastIfGiven, P...> {
  using Params = Shape<P..., IfGiven<OutOf<R>>&>;
  static constexpr int slot = sizeof...(P);
  static constexpr size_t first = 0;
};

template <class F, ResultAt kAt>
struct Signature {
  static_assert(!std::is_same_v<F, F>, "a row binds a plain function");
};
template <class R, ResultAt kAt, class... P>
struct Signature<R (*)(P...), kAt> : Layout<R, kAt, P...> {
  static constexpr bool raw = false;
};
template <class R, ResultAt kAt, class... P>
struct Signature<R (*)(Args&, P...), kAt> : Layout<R, kAt, P...> {
  static constexpr bool raw = true;
};

// Calls F with the stored values J... (and the raw view first, for a raw function).
template <auto F, bool kRaw, class Values, size_t... J>
decltype(auto) callWith(Args& a, Values& values, std::index_sequence<J...>) {
  if constexpr (kRaw) {
    return F(a, std::get<J>(values)...);
  } else {
    return F(std::get<J>(values)...);
  }
}

template <size_t kFirst, size_t... I>
constexpr std::index_sequence<(kFirst + I)...> shifted(std::index_sequence<I...>) {
  return {};
}

template <auto F, class L, class... P, size_t... I>
void invoke(Args& a, Shape<P...>*, std::index_sequence<I...>) {
  using S = Shape<P...>;
  [[maybe_unused]] const bool own = a.resultsAreArguments();
  // Results are checked before anything runs, as a command that cares would do.
  bool ok = true;
  (
      [&] {
        if constexpr (ResultParam<P>) {
          if (ok && own) ok = Param<P>::check(a, S::position(I, true));
        }
      }(),
      ...);
  if (!ok) return;
  std::tuple<Stored<P>...> values{Param<P>::read(a, S::position(I, own))...};
  constexpr bool kRaw = L::raw;
  if constexpr (L::slot < 0) {
    callWith<F, kRaw>(a, values, std::index_sequence<I...>{});
  } else {
    constexpr auto given = shifted<L::first>(std::make_index_sequence<sizeof...(P) - 1>{});
    std::get<L::slot>(values) = callWith<F, kRaw>(a, values, given);
  }
  (
      [&] {
        if constexpr (Written<P>) Param<P>::write(a, S::position(I, true), std::get<I>(values));
      }(),
      ...);
}

template <auto F, ResultAt kAt, class... P>
void adapt(Args& a, Shape<P...>* shape) {
  using S = Shape<P...>;
  const int given = a.count();
  const bool own = a.resultsAreArguments();
  const int needed = own ? S::required : S::inputs;
  const int most = own ? S::ownMost : S::foreignMost;
  if (given < needed || (most >= 0 && given > most)) {
    a.requireCount(needed, most >= 0 ? most : needed);
    return;
  }
  invoke<F, Signature<decltype(F), kAt>>(a, shape, std::index_sequence_for<P...>{});
}

template <auto F, ResultAt kAt>
void adapter(Args& a) {
  using S = typename Signature<decltype(F), kAt>::Params;
  adapt<F, kAt>(a, static_cast<S*>(nullptr));
}

template <auto F, ResultAt kAt>
consteval CommandRow makeRow(std::string_view name, uint8_t languages, core::SourcePlace where) {
  using S = typename Signature<decltype(F), kAt>::Params;
  CommandRow row;
  row.name = name;
  row.core = adapter<F, kAt>;
  row.results = S::results;
  row.languages = languages;
  row.minArguments = S::required;
  row.maxArguments = S::ownMost;
  row.signature = std::string_view(S::textStorage.data());
  row.where = where;
  return row;
}

}  // namespace binder

// The row of a command whose arguments and results the binder derives from F's parameters
// (and its returned value, placed as kAt says).
template <auto F, ResultAt kAt = ResultAt::Last>
consteval CommandRow command(std::string_view name, uint8_t languages = kAllLanguages,
                             core::SourcePlace where = core::SourcePlace::current()) {
  using S = typename binder::Signature<decltype(F), kAt>::Params;
  static_assert(S::ordered(false),
                "parameters: inputs, then results, then optional arguments, one tail, optional "
                "results or one list result");
  static_assert(!S::ownOnly, "a parameter serves the own language only: use ownCommand");
  return binder::makeRow<F, kAt>(name, languages, where);
}

// The row of an own-language-only command (results are arguments there, in any place).
template <auto F, ResultAt kAt = ResultAt::Last>
consteval CommandRow ownCommand(std::string_view name,
                                core::SourcePlace where = core::SourcePlace::current()) {
  using S = typename binder::Signature<decltype(F), kAt>::Params;
  static_assert(S::ordered(true),
                "parameters: inputs and results, then optional arguments, one tail, optional "
                "results or one list result");
  return binder::makeRow<F, kAt>(name, kOwnLanguage, where);
}

}  // namespace tsumugi::script
