// The process-wide VariableStore of the own language: 256 numbered integers, 256 numbered
// strings, and named integers and strings created by "int"/"string" (or by settings and save
// loading). Named variables whose names begin with "g_" belong to save files, "s_" to the
// settings file. Main thread only.
//
// Named variables never move while they exist, so compiled script code may keep a pointer to
// one; `generation()` changes whenever a name is created or erased (or the store is cleared),
// which tells such caches to look the name up again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tsumugi::script {

constexpr int kNumberedVariables = 256;
// The longest text a string variable may hold; far beyond what games store, it stops a runaway
// script (a string doubled in a loop) with a script error instead of exhausting memory.
constexpr size_t kMaxStringLength = size_t{64} << 20;

class VariableStore {
 public:
  VariableStore();

  // Numbered variables; the index must be 0..255 (callers check and report).
  int32_t& numberedInt(int index) { return ints_[index]; }
  std::string& numberedString(int index) { return strings_[index]; }
  static bool validIndex(int64_t index) { return index >= 0 && index < kNumberedVariables; }

  // Named variables; null when not declared.
  int32_t* findInt(std::string_view name);
  std::string* findString(std::string_view name);

  // Creates the named variable (0 / empty) unless it exists; returns it either way.
  int32_t& declareInt(std::string_view name);
  std::string& declareString(std::string_view name);

  bool eraseInt(std::string_view name);
  bool eraseString(std::string_view name);

  // Visits the named variables whose names start with prefix ("g_", "s_"), in name order.
  void forEachInt(std::string_view prefix,
                  const std::function<void(const std::string&, int32_t)>& visit) const;
  void forEachString(
      std::string_view prefix,
      const std::function<void(const std::string&, const std::string&)>& visit) const;

  // Removes every named variable whose name starts with prefix (save restore).
  void eraseNamed(std::string_view prefix);

  uint64_t generation() const { return generation_; }

  // Back to the start state: everything zero/empty, no named variables.
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename T>
  using NamedTable = std::unordered_map<std::string, std::unique_ptr<T>, Hash, std::equal_to<>>;

  int32_t ints_[kNumberedVariables];
  std::string strings_[kNumberedVariables];
  NamedTable<int32_t> namedInts_;
  NamedTable<std::string> namedStrings_;
  uint64_t generation_ = 1;
};

// The one store of the process.
extern VariableStore theVariableStore;
inline VariableStore& variables() {
  return theVariableStore;
}

}  // namespace tsumugi::script
