// The file side of the system commands: whether a resource exists ("existFile"), the folders
// of a path created before writing ("saveFile", "saveText", "copyFile", "moveFile"), copying,
// moving and deleting loose files. Names are engine text, resolved like every loose file
// (relative to the game folder). Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tsumugi::script {

// True when the name ('\' read as '/') is an archived resource or a loose file.
bool resourceExists(std::string_view name);

// The bytes of a resource as stored (archive entry or loose file), unscrambled but not
// inflated; nullopt after the resolver reported the failure.
std::optional<std::string> readStoredResource(std::string_view name);

// Creates every missing folder above the file `path`; an existing folder is fine. The error
// names the folder (engine text) that could not be made.
Result<void> createFoldersFor(std::string_view path);

// Copy or move a loose file, replacing the destination atomically, after creating the
// destination's folders. The error names what failed.
Result<void> copyLooseFile(std::string_view from, std::string_view to);
Result<void> moveLooseFile(std::string_view from, std::string_view to);
// Removes a loose file; false when it could not be removed.
bool deleteLooseFile(std::string_view path);

}  // namespace tsumugi::script
