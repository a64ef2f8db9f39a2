/*
 * Lists the entries of a folder, files or folders, whose names match a wildcard pattern,
 * optionally descending into subfolders, and returns their paths sorted. enumerateFiles checks the
 * folder, picks its separator and turns recursion off for patterns without wildcards. enumerate
 * then walks folders in byte order through listFolder, and the result is sorted by folded key or
 * by bytes. wildcardMatch handles * and ? over whole double-byte characters. fileList is one
 * static list shared by every caller.
 */
#include "script/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/double_byte.h"
#include "script/path_parts.h"
#include "script/text_buffer.h"

namespace tsumugi::script {
namespace {

namespace fs = std::filesystem;

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Two bytes only when a lead byte has a byte after it; a lead byte at the end counts as one.
size_t charLength(std::string_view s, size_t i) {
  return (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

bool matchFrom(std::string_view p, size_t pi, std::string_view n, size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      // A run of stars tries every character boundary of the rest of the name, including its end:
      // "*.txt" against "a.txt" fails at k=0 and matches at k=1.
      for (size_t k = ni; k <= n.size(); k += (k < n.size() ? charLength(n, k) : 1)) {
        if (matchFrom(p, pi, n, k)) return true;
      }
      return false;
    }
    if (ni >= n.size()) return false;
    size_t pn = charLength(p, pi);
    size_t nn = charLength(n, ni);
    // ? consumes one whole character of the name, one or two bytes.
    if (p[pi] == '?') {
      pi += 1;
      ni += nn;
      continue;
    }
    // A single-byte pattern character never matches a double-byte one; double-byte pairs compare
    // exactly, with no case folding.
    if (pn != nn) return false;
    if (pn == 1 ? lowerAscii(p[pi]) != lowerAscii(n[ni]) : p.compare(pi, 2, n, ni, 2) != 0) {
      return false;
    }
    pi += pn;
    ni += nn;
  }
  return ni == n.size();
}

bool endsWithSeparator(std::string_view s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// The entries of one folder, sorted by their bytes so that runs repeat on every system.
struct Entry {
  std::string name;
  bool folder;
  bool link;
};
std::vector<Entry> listFolder(const fs::path& path) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::utf8ToEngine(it->path().filename().string());
    // Empty names and names starting with a dot are left out of every listing.
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    bool folder = it->is_directory(typeError);
    // On a type error the flag is false and the entry is still kept.
    bool link = it->is_symlink(typeError);
    entries.push_back({std::move(name), folder, link});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

void enumerate(std::string folder, std::string_view pattern, int flags, bool folders,
               char separator, int depth, std::vector<std::string>& out) {
  if (!endsWithSeparator(folder)) folder.push_back(separator);
  std::vector<Entry> entries = listFolder(loosePath(folder));
  for (const Entry& e : entries) {
    if (e.folder == folders && wildcardMatch(pattern, e.name)) out.push_back(folder + e.name);
  }
  // Symbolic links to folders are not followed, so a link loop cannot recurse forever.
  if ((flags & kListRecursive) == 0 || depth >= 64) return;
  for (const Entry& e : entries) {
    if (e.folder && !e.link) {
      enumerate(folder + e.name + separator, pattern, flags, folders, separator, depth + 1, out);
    }
  }
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (matchFrom(pattern, 0, name, 0)) return true;
  // A pattern ending in ".*" also matches a name without a dot through the rest of the pattern, so
  // "abc.*" matches "abc".
  if (pattern.ends_with(".*") && findSingleByte(name, '.') == std::string_view::npos) {
    return matchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0);
  }
  return false;
}

std::vector<std::string> enumerateFiles(std::string_view folder, std::string_view pattern,
                                        int flags, bool folders) {
  std::string base = folder.empty() ? std::string("./") : std::string(folder);
  std::string test = base;
  while (test.size() > 1 && endsWithSeparator(test)) test.pop_back();
  std::error_code ec;
  if (!fs::is_directory(loosePath(test), ec)) return {};
  const char separator = pathSeparatorOf(base);
  // Without * or ? the pattern names a single entry, so subfolders are not searched.
  if (pattern.find_first_of("*?") == std::string_view::npos) flags &= ~kListRecursive;
  std::vector<std::string> out;
  enumerate(std::move(base), pattern, flags, folders, separator, 0, out);
  if ((flags & kListFolded) != 0) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(out.size());
    // Each folded key is computed once; pairs sort by key and the paths move back in that order.
    for (std::string& s : out) keyed.emplace_back(foldForSort(s), std::move(s));
    auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
    if ((flags & kListUnstableSort) != 0) {
      std::sort(keyed.begin(), keyed.end(), less);
    } else {
      // The stable sort keeps equal keys in the walk order, which is byte order within each
      // folder.
      std::stable_sort(keyed.begin(), keyed.end(), less);
    }
    for (size_t k = 0; k < out.size(); ++k) out[k] = std::move(keyed[k].second);
  } else if ((flags & kListUnstableSort) != 0) {
    std::sort(out.begin(), out.end());
  } else {
    std::stable_sort(out.begin(), out.end());
  }
  return out;
}

std::vector<std::string>& fileList() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace tsumugi::script
