// File enumeration for "setFileList", "getFileList" and "getFolderList": the files (or
// folders) of a folder whose names match a wildcard pattern, optionally through its subfolders,
// as full engine-text paths in sorted order; and the process-wide FileList that
// "setFileList" fills. The enumeration may run on any thread; the FileList is main-thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::script {

// Enumeration flags (the sort flags are shared with the text buffer).
inline constexpr int kListRecursive = 1;
inline constexpr int kListUnstableSort = 2;
inline constexpr int kListFolded = 4;
inline constexpr int kListAppend = 8;  // "setFileList": append to the FileList

// Entries of `folder` (engine text; relative to the game folder, empty meaning "./") whose
// names match `pattern` ('*' any run, '?' one character, ASCII letters in either case) and do
// not begin with '.'. Files, or folders when `folders` is set. Entries are
// folder + separator + any subfolders + name.
std::vector<std::string> enumerateFiles(std::string_view folder, std::string_view pattern,
                                        int flags, bool folders);

// Whether a name matches a wildcard pattern, the way the system's file search matches it
// ("*.*" also takes names without a dot).
bool wildcardMatch(std::string_view pattern, std::string_view name);

std::vector<std::string>& fileList();

}  // namespace tsumugi::script
