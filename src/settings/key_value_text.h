// The key-value text of the settings file: lines "key = value" where a value is one element in
// double quotes or a comma-separated list of elements. The settings reader parses with it (save
// snapshots have their own reader, core/snapshot.h). Pure functions: any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsumugi::settings {

constexpr size_t kMaxKeyBytes = 255;
constexpr size_t kMaxValueBytes = 65535;

class KeyValueText {
 public:
  using Elements = std::vector<std::string>;

  // The elements of a key (of its last line when it has several); null when the text has no
  // such line.
  const Elements* find(std::string_view key) const;
  // The first element of a key; null when absent.
  const std::string* first(std::string_view key) const;
  // Every line of a key, in text order: more than one when the key repeats. Lists whose items
  // name themselves (the persistent variables) read them all, so a repeated line cannot hide
  // the earlier one's items.
  std::span<const Elements> findAll(std::string_view key) const;
  size_t size() const { return entries_.size(); }

  // Adds a line of `key`; it replaces the earlier ones as far as find() is concerned.
  void add(std::string key, Elements elements) {
    entries_[std::move(key)].push_back(std::move(elements));
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<Elements>, Hash, std::equal_to<>> entries_;
};

// Cuts the text into lines at line feeds and each line into key and value at its first '='
// (double-byte characters are skipped whole, so their second byte is never taken for '=' or a
// line feed). Key and value are trimmed of blanks, tabs, CR and LF. A line without '=', a line
// without a final line feed, and a line whose key is longer than kMaxKeyBytes or whose value is
// longer than kMaxValueBytes are ignored; a later line with the same key replaces the earlier.
KeyValueText parseKeyValueText(std::string_view text);

// The elements of one value: a value in double quotes is one element without them, anything
// else is split at every comma (the empty value is one empty element).
KeyValueText::Elements splitValue(std::string_view value);

}  // namespace tsumugi::settings
