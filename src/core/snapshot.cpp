/*
 * Reads and writes snapshot text, made of "key=value" lines whose values are comma-separated
 * items. SnapshotWriter appends the lines and quotes any item that would not read back as written.
 * Snapshot::parse copies the text and maps each key to a trimmed view into that copy, and
 * SnapshotItems splits a value back into its items. SnapshotFields offers one chain of field calls
 * that writes when built on a writer and reads when built on a snapshot, so a part's save and
 * restore share one field list; read problems are noted in the RestoreContext.
 */
#include "core/snapshot.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tsumugi::core {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A blank or the carriage return of a CRLF line: what trimming a line takes off its ends.
bool isLineBlank(char c) {
  return isBlank(c) || c == '\r';
}

std::string_view trimLine(std::string_view s) {
  while (!s.empty() && isLineBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isLineBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// to_chars gives lower-case digits, and they are upper-cased: hex prints "FF", and base 32 uses
// "A" to "V".
template <typename T>
std::string toText(T value, int base = 10) {
  char buffer[72];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  std::string text(buffer, end);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // 99 exceeds every base, so any other character, an inner blank included, rejects the text.
  return 99;
}

// Digits of `base` after optional blanks and, for decimal, one sign; blanks may follow. The
// value as the two's complement bits of a `bits`-wide integer, taking both the signed and the
// unsigned range of that width; nothing for anything else.
std::optional<uint64_t> parseInteger(std::string_view text, int base, unsigned bits) {
  text = trimBlanks(text);
  bool negative = false;
  // Only decimal takes a sign, so "-1" in hex fails.
  if (base == 10 && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : text) {
    const int d = digitValue(c);
    if (d >= base) return std::nullopt;
    // Rejects the text before multiplying whenever magnitude * base + d would exceed 2^64 - 1.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / uint64_t(base)) {
      return std::nullopt;
    }
    magnitude = magnitude * uint64_t(base) + uint64_t(d);
  }
  const uint64_t unsignedMax =
      bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  const uint64_t negativeMax = uint64_t{1} << (bits - 1);
  if (negative ? magnitude > negativeMax : magnitude > unsignedMax) return std::nullopt;
  // Example with bits 8: "255" and "-128" pass, while "256" and "-129" fail; "-1" returns 2^64 -
  // 1, whose low 8 bits are 0xFF.
  return negative ? uint64_t{0} - magnitude : magnitude;
}

}  // namespace

std::string numberedKey(std::string_view prefix, int64_t number) {
  std::string key(prefix);
  key += formatDecimal(number);
  return key;
}

std::string numberedKey(std::string_view prefix, int64_t number, int64_t second) {
  std::string key = numberedKey(prefix, number);
  key += '_';
  key += formatDecimal(second);
  return key;
}

std::string formatDecimal(int64_t value) {
  return toText(value);
}

std::string formatUnsigned(uint64_t value) {
  return toText(value);
}

std::string formatHex(uint64_t value) {
  return toText(value, 16);
}

std::string formatBase32(uint64_t value) {
  return toText(value, 32);
}

std::string formatReal(double value) {
  // to_chars with a precision formats as printf does in the C locale: "%g" is precision 6.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, end);
}

// ---------------------------------------------------------------------------------------------
// Writer

void SnapshotWriter::begin(std::string_view key) {
  endLine();
  text_ += key;
  text_ += '=';
  // valueStart_ marks where the value begins, for the quote check in endLine.
  valueStart_ = text_.size();
  items_ = 0;
  open_ = true;
  first_ = true;
  gap_ = false;
}

void SnapshotWriter::item(std::string_view text) {
  // While gap_ is set, the separator is ", " instead of ",".
  if (!first_) text_ += gap_ ? ", " : ",";
  first_ = false;
  gap_ = false;
  ++items_;
  text_ += text;
}

void SnapshotWriter::text(std::string_view value) {
  // An item is quoted when a comma would split it, when a leading quote would start a quoted item,
  // or when trimming would lose blanks or a CR at either end; for example " a" is written with
  // quotes.
  const bool quoted = value.find(',') != std::string_view::npos ||
                      (!value.empty() && (value.front() == '"' || isLineBlank(value.front()) ||
                                          isLineBlank(value.back())));
  if (quoted) {
    quotedValue(value);
  } else {
    item(value);
  }
}

// The value goes between the quotes as it is; the reader ends a quoted item at the first quote
// that is followed by a comma or by the end.
void SnapshotWriter::quotedValue(std::string_view value) {
  std::string q;
  q.reserve(value.size() + 2);
  q += '"';
  q += value;
  q += '"';
  item(q);
}

void SnapshotWriter::endLine() {
  if (!open_) return;
  // A value that starts and ends with a double quote reads as one item: when both ends are
  // quoted items of their own, a last empty item keeps them apart.
  if (items_ > 1 && text_.size() >= valueStart_ + 2 && text_[valueStart_] == '"' &&
      text_.back() == '"') {
    // Example: the quoted items "a,b" and "c" give "a,b","c", which would read as the single item
    // a,b","c; with the extra comma they read as a,b, then c, then an empty item.
    text_ += ',';
  }
  text_ += '\n';
  open_ = false;
}

std::string SnapshotWriter::finish() {
  endLine();
  return std::move(text_);
}

// ---------------------------------------------------------------------------------------------
// Reader

SnapshotItems::SnapshotItems(std::string_view value) : rest_(value), more_(true) {
  // A value that both starts and ends with a quote is one item, with the outer quotes removed,
  // even when it contains commas.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    rest_ = value.substr(1, value.size() - 2);
    whole_ = true;
  }
}

bool SnapshotItems::next(std::string_view& item) {
  if (!more_) return false;
  if (whole_) {
    item = rest_;
    more_ = false;
    return true;
  }
  size_t start = 0;
  while (start < rest_.size() && isBlank(rest_[start])) ++start;
  // Leading blanks are skipped only to find an opening quote; an unquoted item keeps them.
  if (start < rest_.size() && rest_[start] == '"') {
    for (size_t i = start + 1; i < rest_.size(); ++i) {
      if (rest_[i] != '"') continue;
      // A quote closes the item only at the end of the value or right before a comma; any other
      // quote belongs to the item.
      if (i + 1 == rest_.size()) {
        item = rest_.substr(start + 1, i - start - 1);
        more_ = false;
        return true;
      }
      if (rest_[i + 1] == ',') {
        item = rest_.substr(start + 1, i - start - 1);
        rest_.remove_prefix(i + 2);
        return true;
      }
    }
    // No closing quote: an item like any other.
  }
  // Without such a closing quote, the item runs to the next comma with its quote included.
  const size_t comma = rest_.find(',');
  if (comma == std::string_view::npos) {
    item = rest_;
    more_ = false;
  } else {
    item = rest_.substr(0, comma);
    rest_.remove_prefix(comma + 1);
  }
  return true;
}

// The text is held through a unique_ptr, so the string_views in values_ stay valid when a Snapshot
// is moved.
Snapshot::Snapshot() : text_(std::make_unique<std::string>()) {}
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
Snapshot::~Snapshot() = default;

Result<Snapshot> Snapshot::parse(std::string_view text) {
  if (text.size() > kMaxSnapshotBytes) {
    return Error{"the snapshot text is larger than " + std::to_string(kMaxSnapshotBytes >> 20) +
                 " MiB"};
  }
  Snapshot s;
  s.text_ = std::make_unique<std::string>(text);
  const std::string_view all = *s.text_;
  size_t lines = 0;
  for (size_t pos = 0; pos < all.size();) {
    const size_t end = all.find('\n', pos);
    // A last line without '\n' is dropped.
    if (end == std::string_view::npos) break;  // the last line was cut short
    if (++lines > kMaxSnapshotLines) {
      return Error{"the snapshot text has more than " + std::to_string(kMaxSnapshotLines) +
                   " lines"};
    }
    const std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    const size_t equals = line.find('=');
    // Lines without '=' are skipped; the first '=' splits the line, so a value may contain more.
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimLine(line.substr(0, equals));
    // An empty or over-long key skips its line; when a key repeats, the last line wins.
    if (key.empty() || key.size() > kMaxSnapshotKeyBytes) continue;
    s.values_.insert_or_assign(key, trimLine(line.substr(equals + 1)));
  }
  return s;
}

std::optional<std::string_view> Snapshot::value(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

SnapshotItems Snapshot::items(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? SnapshotItems() : SnapshotItems(it->second);
}

void RestoreContext::note(std::string problem) {
  // Past kMaxProblems only a count is kept, so a badly damaged snapshot cannot grow the list
  // without bound.
  if (problems.size() < kMaxProblems) {
    problems.push_back(std::move(problem));
  } else {
    ++unlistedProblems;
  }
}

// ---------------------------------------------------------------------------------------------
// Fields

SnapshotFields::SnapshotFields(SnapshotWriter& out, std::string_view key) : out_(&out) {
  out.begin(key);
}

SnapshotFields::SnapshotFields(const Snapshot& in, std::string_view key, RestoreContext& context)
    : context_(&context), key_(key) {
  if (auto value = in.value(key)) {
    found_ = true;
    items_ = SnapshotItems(*value);
  } else {
    // A missing key leaves every field in the chain at its current value, and nothing is noted.
    missing_ = true;
  }
}

const std::string_view* SnapshotFields::nextItem() {
  // index_ advances on every read, so a damage note numbers items from the start of the value.
  ++index_;
  if (missing_ || !items_.next(current_)) {
    // Once the items run out, every later read fails at once and the remaining fields stay
    // untouched.
    missing_ = true;
    return nullptr;
  }
  return &current_;
}

void SnapshotFields::noteDamaged(std::string_view item) {
  // Only the first damaged item of a key is noted, and the shown text is cut to 64 bytes plus
  // "...".
  if (damaged_) return;
  damaged_ = true;
  constexpr size_t kQuoted = 64;
  std::string shown(item.substr(0, kQuoted));
  if (item.size() > kQuoted) shown += "...";
  context_->note(key_ + ": item " + std::to_string(index_) + " \"" + shown + "\" is damaged");
}

std::optional<uint64_t> SnapshotFields::readInteger(int base, size_t bytes) {
  const std::string_view* item = nextItem();
  if (item == nullptr) return std::nullopt;
  // bytes * 8 sets the width: a 4-byte field accepts 0 to 4294967295 and -2147483648 upward.
  auto value = parseInteger(*item, base, static_cast<unsigned>(bytes * 8));
  if (!value) noteDamaged(*item);
  return value;
}

std::optional<double> SnapshotFields::readReal(double largest) {
  const std::string_view* item = nextItem();
  if (item == nullptr) return std::nullopt;
  const std::string_view text = trimBlanks(*item);
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars in general format takes no leading '+' or hex form; inf and nan parse but are
  // rejected, as is any magnitude above `largest`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || std::fabs(value) > largest) {
    noteDamaged(*item);
    return std::nullopt;
  }
  return value;
}

SnapshotFields& SnapshotFields::base32(uint64_t& field) {
  if (out_ != nullptr) {
    out_->base32(field);
  } else if (auto v = readInteger(32, sizeof field)) {
    // Only a parsed value is stored; a damaged or missing item leaves the field as it was.
    field = *v;
  }
  return *this;
}

SnapshotFields& SnapshotFields::text(std::string& field) {
  if (out_ != nullptr) {
    out_->text(field);
  } else if (const std::string_view* item = nextItem()) {
    field.assign(*item);
  }
  return *this;
}

SnapshotFields& SnapshotFields::gap() {
  // A gap only shapes the written text; reading consumes no item for it.
  if (out_ != nullptr) out_->gap();
  return *this;
}

}  // namespace tsumugi::core
