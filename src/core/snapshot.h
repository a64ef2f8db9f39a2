// Snapshot text: the "key=value" lines in which a save holds the game's state, one line per key,
// each value a list of items separated by commas. This module knows only the text, not what any
// key means: SnapshotWriter builds it, Snapshot reads it back into a key -> value map, and
// SnapshotFields lets a subsystem declare a line's items once (format and field, in order) and
// use the same declaration to write the line and to read it back. The subsystems' snapshot parts
// (sprites, sound channels, variables, the script position, ...) sit beside the state they save;
// the app layer calls them in the writing order and in the restore order.
//
// Numbers are formatted exactly as C's "%d", "%X", "%lu" and "%g" format them in the C locale,
// whatever the process locale is. Reading is bounded: a text larger than kMaxSnapshotBytes or with
// more than kMaxSnapshotLines lines is refused, items are split lazily from the kept text, and no
// number read from the text sizes an allocation. Pure functions and values: any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace tsumugi::core {

// The largest snapshot text that is read (the bound of a script string), the most lines it may
// have, and the longest key; a longer key is no key of any part and its line is ignored.
inline constexpr size_t kMaxSnapshotBytes = size_t{64} << 20;
inline constexpr size_t kMaxSnapshotLines = size_t{1} << 20;
inline constexpr size_t kMaxSnapshotKeyBytes = 255;

// "Image12", "ImageX3_0": the numbered keys of the parts.
std::string numberedKey(std::string_view prefix, int64_t number);
std::string numberedKey(std::string_view prefix, int64_t number, int64_t second);

// The C formats, locale-free: the text printf gives in the C locale.
std::string formatDecimal(int64_t value);    // %d, %ld
std::string formatUnsigned(uint64_t value);  // %lu
std::string formatHex(uint64_t value);       // %X
std::string formatReal(double value);        // %g
std::string formatBase32(uint64_t value);    // digits 0-9, A-V, no prefix ("0" for 0)

class SnapshotWriter {
 public:
  // Starts the line of `key`; the open line, if any, ends first.
  void begin(std::string_view key);

  // Items of the open line, separated by commas.
  void decimal(int64_t value) { item(formatDecimal(value)); }
  void unsignedDecimal(uint64_t value) { item(formatUnsigned(value)); }
  void hex(uint64_t value) { item(formatHex(value)); }
  void real(double value) { item(formatReal(value)); }
  void base32(uint64_t value) { item(formatBase32(value)); }
  // A text item as it is; one that the reader would not give back whole (it holds a comma,
  // starts with a double quote, or starts or ends with a blank or a carriage return) is written
  // in double quotes. A text holding a line feed, or a double quote before a comma, has no form
  // that reads back whole.
  void text(std::string_view value);
  // The whole value in double quotes: one item whatever it holds (message texts).
  void quotedValue(std::string_view value);
  // The next item is separated by ", " instead of ",", as the formats group their items.
  void gap() { gap_ = true; }

  // Ends the open line and hands over the text.
  std::string finish();

 private:
  void item(std::string_view text);
  void endLine();

  std::string text_;
  size_t valueStart_ = 0;
  size_t items_ = 0;
  bool open_ = false;
  bool first_ = true;
  bool gap_ = false;
};

// The items of one value, split as they are asked for. A value that starts and ends with a double
// quote is one item (without the quotes), whatever it holds; otherwise the value is split at each
// comma, and an item that starts with a double quote runs to the next double quote that ends the
// value or stands before a comma, commas included (the quotes are dropped). The empty value is one
// empty item; "a," has the items "a" and "".
class SnapshotItems {
 public:
  SnapshotItems() = default;  // no items
  explicit SnapshotItems(std::string_view value);
  // The next item; false when none is left.
  bool next(std::string_view& item);

 private:
  std::string_view rest_;
  bool more_ = false;
  bool whole_ = false;
};

class Snapshot {
 public:
  // Splits the text into lines at line feeds and each line at its first '=' into key and value,
  // both trimmed of blanks, tabs and carriage returns. Lines without '=', with an empty or too
  // long key, and a last line without a line feed (a text cut short) are ignored; a later line of
  // a key replaces an earlier one. Fails for a text over the size or line bounds.
  static Result<Snapshot> parse(std::string_view text);

  Snapshot();
  Snapshot(Snapshot&&) noexcept;
  Snapshot& operator=(Snapshot&&) noexcept;
  ~Snapshot();

  bool has(std::string_view key) const { return value(key).has_value(); }
  std::optional<std::string_view> value(std::string_view key) const;
  // The items of the key's value; none when the key is absent.
  SnapshotItems items(std::string_view key) const;
  size_t size() const { return values_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // The kept text, which the keys and values point into (on the heap, so moving keeps them).
  std::unique_ptr<std::string> text_;
  std::unordered_map<std::string_view, std::string_view, Hash, std::equal_to<>> values_;
};

// What a restore needs besides the text: the engine clock, on which saved elapsed times are
// re-based, and a list of what was found damaged, each noted once, for the caller to report.
struct RestoreContext {
  // The engine clock when the restore began: every saved elapsed time is re-based on it.
  uint32_t now = 0;
  // The script position comes from "File2" (where a snapshot was pushed) before "File".
  bool preferPushedPosition = false;
  // Keeps the first kMaxProblems texts and counts the others.
  void note(std::string problem);
  static constexpr size_t kMaxProblems = 64;
  std::vector<std::string> problems;
  size_t unlistedProblems = 0;
};

// One line's items in the order a part declares them, in either direction: built over a writer it
// writes the line, built over a snapshot it reads the line's items into the same fields. A part
// writes its declaration once as a function over SnapshotFields&, so writer and reader cannot
// drift apart. Reading, a missing item leaves its field as it is (a shorter line from an older
// writer keeps the defaults); an item that is not what its format says leaves the field too and
// is noted once per line in the restore context.
class SnapshotFields {
 public:
  SnapshotFields(SnapshotWriter& out, std::string_view key);
  SnapshotFields(const Snapshot& in, std::string_view key, RestoreContext& context);

  bool writing() const { return out_ != nullptr; }
  // Reading: whether the key was there at all.
  bool found() const { return found_; }
  // Reading: whether every item declared so far was present and well formed.
  bool complete() const { return !missing_ && !damaged_; }
  bool damaged() const { return damaged_; }

  // %d: a signed value (an unsigned field is written as C writes it with %d).
  template <std::integral T>
  SnapshotFields& decimal(T& field) {
    if (out_ != nullptr) {
      out_->decimal(static_cast<std::make_signed_t<T>>(field));
    } else if (auto v = readInteger(10, sizeof(T))) {
      field = static_cast<T>(*v);
    }
    return *this;
  }
  // %lu: the field as an unsigned value of its width.
  template <std::integral T>
  SnapshotFields& unsignedDecimal(T& field) {
    if (out_ != nullptr) {
      out_->unsignedDecimal(static_cast<std::make_unsigned_t<T>>(field));
    } else if (auto v = readInteger(10, sizeof(T))) {
      field = static_cast<T>(*v);
    }
    return *this;
  }
  // %X: upper-case hexadecimal of the field as an unsigned value of its width.
  template <std::integral T>
  SnapshotFields& hex(T& field) {
    if (out_ != nullptr) {
      out_->hex(static_cast<std::make_unsigned_t<T>>(field));
    } else if (auto v = readInteger(16, sizeof(T))) {
      field = static_cast<T>(*v);
    }
    return *this;
  }
  // %g. Reading takes only values the field holds as finite numbers.
  template <std::floating_point T>
  SnapshotFields& real(T& field) {
    if (out_ != nullptr) {
      out_->real(static_cast<double>(field));
    } else if (auto v = readReal(std::numeric_limits<T>::max())) {
      field = static_cast<T>(*v);
    }
    return *this;
  }
  SnapshotFields& base32(uint64_t& field);
  // %s.
  SnapshotFields& text(std::string& field);
  SnapshotFields& gap();

 private:
  // The next item, or null when the line has no more (noted as missing).
  const std::string_view* nextItem();
  // The item as an integer of `bytes` bytes, signed or unsigned (its two's complement bits).
  std::optional<uint64_t> readInteger(int base, size_t bytes);
  std::optional<double> readReal(double largest);
  void noteDamaged(std::string_view item);

  SnapshotWriter* out_ = nullptr;
  RestoreContext* context_ = nullptr;
  std::string key_;
  SnapshotItems items_;
  std::string_view current_;
  int index_ = 0;
  bool found_ = false;
  bool missing_ = false;
  bool damaged_ = false;
};

}  // namespace tsumugi::core
