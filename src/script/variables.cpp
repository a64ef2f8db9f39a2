/*
 * Holds the numbered integer and string variables in fixed arrays and the named ones in two tables
 * of individually allocated values. Pointers to named values stay valid until their entry is
 * erased. A generation counter is bumped by every change that can add or remove a named variable,
 * and VariableRef uses it to decide when its cached pointer must be looked up again.
 */
#include "script/variables.h"

#include <algorithm>
#include <vector>

namespace tsumugi::script {

VariableStore::VariableStore() {
  clear();
}

int32_t* VariableStore::findInt(std::string_view name) {
  auto it = namedInts_.find(name);
  return it == namedInts_.end() ? nullptr : it->second.get();
}

std::string* VariableStore::findString(std::string_view name) {
  auto it = namedStrings_.find(name);
  return it == namedStrings_.end() ? nullptr : it->second.get();
}

// An existing name is returned without bumping the generation, because no cached pointer becomes
// stale.
int32_t& VariableStore::declareInt(std::string_view name) {
  if (int32_t* existing = findInt(name)) return *existing;
  ++generation_;
  // The value is held by pointer, so later growth of the table does not move a value another
  // reference points at.
  auto& slot = namedInts_[std::string(name)];
  slot = std::make_unique<int32_t>(0);
  return *slot;
}

std::string& VariableStore::declareString(std::string_view name) {
  if (std::string* existing = findString(name)) return *existing;
  ++generation_;
  auto& slot = namedStrings_[std::string(name)];
  slot = std::make_unique<std::string>();
  return *slot;
}

// The generation is bumped only when something was really removed.
bool VariableStore::eraseInt(std::string_view name) {
  auto it = namedInts_.find(name);
  if (it == namedInts_.end()) return false;
  namedInts_.erase(it);
  ++generation_;
  return true;
}

bool VariableStore::eraseString(std::string_view name) {
  auto it = namedStrings_.find(name);
  if (it == namedStrings_.end()) return false;
  namedStrings_.erase(it);
  ++generation_;
  return true;
}

namespace {
template <typename Table, typename Visit>
void visitSorted(const Table& table, std::string_view prefix, const Visit& visit) {
  // Rows are collected and sorted by name, so visits come in name order whatever the table's own
  // order is. An empty prefix matches every row.
  std::vector<const typename Table::value_type*> rows;
  for (const auto& row : table) {
    if (std::string_view(row.first).starts_with(prefix)) rows.push_back(&row);
  }
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (auto* row : rows) visit(row->first, *row->second);
}

template <typename Table>
bool eraseWithPrefix(Table& table, std::string_view prefix) {
  return std::erase_if(table, [&](const auto& row) {
           return std::string_view(row.first).starts_with(prefix);
         }) > 0;
}
}  // namespace

void VariableStore::forEachInt(
    std::string_view prefix, const std::function<void(const std::string&, int32_t)>& visit) const {
  visitSorted(namedInts_, prefix, visit);
}

void VariableStore::forEachString(
    std::string_view prefix,
    const std::function<void(const std::string&, const std::string&)>& visit) const {
  visitSorted(namedStrings_, prefix, visit);
}

void VariableStore::eraseNamed(std::string_view prefix) {
  bool a = eraseWithPrefix(namedInts_, prefix);
  bool b = eraseWithPrefix(namedStrings_, prefix);
  // One bump covers both tables; nothing is bumped when no name matched.
  if (a || b) ++generation_;
}

// Numbered variables are reset in place rather than removed. Named ones are dropped, so the
// generation is bumped.
void VariableStore::clear() {
  std::fill(std::begin(ints_), std::end(ints_), 0);
  for (auto& s : strings_) s.clear();
  namedInts_.clear();
  namedStrings_.clear();
  ++generation_;
}

VariableStore theVariableStore;

}  // namespace tsumugi::script
