/*
 * Splits engine-text paths into parent folder, file name, base name and extension. It skips the
 * second byte of each double-byte character, so only a real '/' or '\' separates components and
 * only a real '.' marks the extension. When no separator is given, parsePath asks pathSeparatorOf
 * for one and rebuilds the parent folder with it.
 */
#include "script/path_parts.h"

#include <vector>

#include "resources/double_byte.h"

namespace tsumugi::script {

char pathSeparatorOf(std::string_view path) {
  size_t slashes = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') ++slashes;
    if (path[i] == '\\') ++backslashes;
    if (isLeadByte(static_cast<unsigned char>(path[i]))) ++i;
  }
  // A tie, including a path with neither separator, gives '/'.
  return slashes >= backslashes ? '/' : '\\';
}

std::optional<PathParts> parsePath(std::string_view path, char separator) {
  // A second byte that happens to be '\' (as in the Shift_JIS code of ソ) never splits.
  size_t nul = path.find('\0');
  // Only the text before an embedded NUL is split, and the separator is also chosen from that
  // text.
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) components.push_back(path.substr(start, i - start));
      start = i + 1;
    } else if (isLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
      // A lead byte that is the last byte has no second byte: it ends the last component, which
      // keeps it.
      if (i == path.size()) {
        components.push_back(path.substr(start));
        start = i;
        break;
      }
    }
  }
  if (components.empty()) return std::nullopt;
  PathParts parts;
  parts.separator = separator != 0 ? separator : pathSeparatorOf(path);
  // Example: "a//b\c.tar.gz" with separator 0 gives components a, b and c.tar.gz. The tie picks
  // '/', so parentFolder is "a/b/", baseName "c.tar" and extension "gz".
  for (size_t k = 0; k + 1 < components.size(); ++k) {
    parts.parentFolder.append(components[k]);
    parts.parentFolder.push_back(parts.separator);
  }
  parts.fileName = std::string(components.back());
  size_t dot = std::string::npos;
  for (size_t i = 0; i < parts.fileName.size(); ++i) {
    if (parts.fileName[i] == '.') dot = i;
    if (isLeadByte(static_cast<unsigned char>(parts.fileName[i]))) ++i;
  }
  if (dot == std::string::npos) {
    parts.baseName = parts.fileName;
  } else {
    parts.baseName = parts.fileName.substr(0, dot);
    parts.extension = parts.fileName.substr(dot + 1);
  }
  return parts;
}

}  // namespace tsumugi::script
