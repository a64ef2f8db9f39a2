// Path splitting for the path commands ("getParentFolderName", "getBaseName", ...) and for the
// commands that create the folders of a path before writing ("saveFile", "copyFile", ...).
// Paths are engine text scanned with the double-byte rule; both '/' and '\' end a component.
// Pure functions: any thread. The process-wide last-parsed record belongs to the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsumugi::script {

struct PathParts {
  std::string parentFolder;  // every component before the last, each followed by `separator`
  std::string baseName;      // fileName up to its last '.'
  std::string extension;     // what follows that '.', empty without one
  std::string fileName;      // the last component (a trailing separator is ignored)
  char separator = '/';
};

// The separator a path is written with: '/' when it holds at least as many '/' as '\'.
char pathSeparatorOf(std::string_view path);

// Splits a path; `separator` 0 chooses it from the path. Runs of separators count as one.
// Fails (nullopt) for a path that names no file: empty, or made of separators only.
std::optional<PathParts> parsePath(std::string_view path, char separator = 0);

}  // namespace tsumugi::script
