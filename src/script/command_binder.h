// The row binder: turns a plain C++ function into a CommandRow, deriving from the function's
// parameter list everything the three languages need, so that a command is one row plus one
// function and the counts cannot drift from the code.
//
//   void getWeek(int32_t year, int32_t month, int32_t day, OutInt& weekday);
//   void print(Rest<Shown> values);
//   void setMessSpeed(int32_t current, std::optional<int32_t> setting);
//   constexpr CommandRow kRows[] = {command<getWeek>("getWeek"), command<print>("print"),
//                                   command<setMessSpeed>("setMessSpeed").noEffectYet()};
//
// Parameter types, in this order: inputs, then results, then optional inputs or one tail.
//   int32_t, uint32_t, double   a number argument (int32_t truncates toward zero)
//   std::string_view            a text argument (bytes; valid for the call)
//   Shown                       any value as text: a number in its shortest decimal form
//   OutInt&, OutText&           a result: in the own language the variable named by that
//                               argument (checked before the call: "数値変数が不正です" /
//                               "文字列変数が不正です"); in Lua and Squirrel a returned value
//   std::optional<T>            an optional input (T one of the inputs above)
//   Rest<T>                     every remaining argument as T (a variadic tail)
//   Args&                       first parameter only: the raw accessor view, for the rare
//                               command that needs more (lists, per-language forms)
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

// Any argument as text: a string as it is, a number in its shortest decimal form.
struct Shown {
  std::string text;
};
Shown shownArgument(Args& a, int k);

// The arguments from one position to the last, each read as T on demand.
template <class T>
class Rest;

namespace binder {

enum class Role { Input, Result, Optional, Tail };

template <class P>
struct Param;  // how one parameter type is read, written and described

template <>
struct Param<int32_t> {
  static constexpr Role role = Role::Input;
  static constexpr std::string_view text = "int";
  static int32_t read(Args& a, int k) { return a.i(k); }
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
  static void write(Args& a, int k, const OutText& r) {
    if (r.value()) {
      a.outText(k, *r.value());
    } else {
      a.outNil();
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

// A stored parameter: inputs by value, results as the object the function writes into.
template <class P>
using Stored = std::remove_cvref_t<P>;

template <class... P>
struct Shape {
  static constexpr Role roles[sizeof...(P) + 1] = {Param<P>::role..., Role::Input};
  static constexpr int count = sizeof...(P);
  static constexpr int countOf(Role a, Role b = Role::Tail, bool both = false) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += (roles[i] == a || (both && roles[i] == b)) ? 1 : 0;
    return n;
  }
  static constexpr int required = countOf(Role::Input, Role::Result, true);
  static constexpr int results = countOf(Role::Result);
  static constexpr int optionals = countOf(Role::Optional);
  static constexpr bool tail = countOf(Role::Tail) > 0;

  // Inputs first, then results, then optionals or one tail, so that every language numbers
  // the arguments it is given the same way.
  static constexpr bool ordered() {
    int stage = 0;  // 0 inputs, 1 results, 2 optionals, 3 after a tail
    for (int i = 0; i < count; ++i) {
      int s = roles[i] == Role::Input      ? 0
              : roles[i] == Role::Result   ? 1
              : roles[i] == Role::Optional ? 2
                                           : 3;
      if (s < stage || stage == 3) return false;
      if (s == 1 && stage == 2) return false;
      stage = s;
    }
    return true;
  }

  // Own-language position of parameter i (1-based): its place in the list. Elsewhere results
  // are not arguments, so inputs after them move up.
  static constexpr int position(int i, bool resultsAreArguments) {
    if (resultsAreArguments) return i + 1;
    int p = 0;
    for (int j = 0; j <= i; ++j) {
      if (roles[j] != Role::Result) ++p;
    }
    return roles[i] == Role::Result ? i + 1 : p;
  }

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
      if (role == Role::Optional) add("[");
      add(text);
      if (role == Role::Optional) add("]");
      if (role == Role::Tail) add("...");
    };
    (one(Param<P>::role, Param<P>::text), ...);
    return out;
  }
  static constexpr auto textStorage = buildText();
};

template <class F>
struct Signature;
template <class... P>
struct Signature<void (*)(P...)> {
  static constexpr bool raw = false;
  using Params = Shape<P...>;
};
template <class... P>
struct Signature<void (*)(Args&, P...)> {
  static constexpr bool raw = true;
  using Params = Shape<P...>;
};

template <bool kRaw, class... P, size_t... I>
void invoke(auto fn, Args& a, std::index_sequence<I...>) {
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
  std::tuple<Stored<P>...> values{[&]() -> Stored<P> {
    if constexpr (ResultParam<P>) {
      return Stored<P>{};
    } else {
      return Param<P>::read(a, S::position(I, own));
    }
  }()...};
  if constexpr (kRaw) {
    fn(a, std::get<I>(values)...);
  } else {
    fn(std::get<I>(values)...);
  }
  (
      [&] {
        if constexpr (ResultParam<P>) Param<P>::write(a, S::position(I, true), std::get<I>(values));
      }(),
      ...);
}

template <auto F, class... P>
void adapt(Args& a, Shape<P...>*) {
  using S = Shape<P...>;
  const int given = a.count();
  const int needed = a.resultsAreArguments() ? S::required : S::required - S::results;
  const bool fits = given >= needed && (S::tail || given <= needed + S::optionals);
  if (!fits) {
    a.requireCount(needed, needed + S::optionals);
    return;
  }
  invoke<Signature<decltype(F)>::raw, P...>(F, a, std::index_sequence_for<P...>{});
}

template <auto F>
void adapter(Args& a) {
  using S = typename Signature<decltype(F)>::Params;
  adapt<F>(a, static_cast<S*>(nullptr));
}

}  // namespace binder

// The row of a command whose arguments and results the binder derives from F's parameters.
template <auto F>
consteval CommandRow command(std::string_view name, uint8_t languages = kAllLanguages) {
  using S = typename binder::Signature<decltype(F)>::Params;
  static_assert(S::ordered(),
                "parameters: inputs, then results, then optional arguments or one tail");
  CommandRow row;
  row.name = name;
  row.core = binder::adapter<F>;
  row.results = S::results;
  row.languages = languages;
  row.minArguments = S::required;
  row.maxArguments = S::tail ? -1 : S::required + S::optionals;
  row.signature = std::string_view(S::textStorage.data());
  return row;
}

}  // namespace tsumugi::script
