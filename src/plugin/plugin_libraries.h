// Plugin libraries: the shared libraries a game ships in its `plugin/` folder, opened by the
// "loadLibrary" command and closed by "freeLibrary". Only a plain file name inside that folder
// is ever opened, never a path and never a name from the system's search path, so a script
// cannot make the engine run code from elsewhere. The loaded list is process-wide and belongs
// to the main thread; the exported plugin interface hands these libraries the engine's
// services.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tsumugi::plugin {

// The game's plugin folder: "plugin" under the game folder; empty while no game folder is set.
std::filesystem::path pluginFolder();

// The longest file name a plugin is loaded by, in bytes.
inline constexpr size_t kPluginNameLimit = 31;

// Loads a plugin library by the file name the script gave (engine text; at most
// kPluginNameLimit bytes). A name written for another system ("name.dll") also finds "name.so".
// Loading a library that is loaded already keeps the one instance. The library's optional
// hooks "DeviceLost" and "DeviceReset" are called, for every library in load order, before the
// renderer releases its GL resources and after it has made them again. The error is the
// loader's text.
Result<void> loadPluginLibrary(std::string_view fileName);
// False when no library of that file name is loaded.
bool freePluginLibrary(std::string_view fileName);
// The loaded library's handle, or null.
void* pluginLibraryHandle(std::string_view fileName);
// Closes every loaded library: the start state.
void resetPlugins();

// dlopen of a library from `folder` only: the name must be a plain file name (no separator,
// not "." or ".."). Null and `error` on failure.
void* openPluginLibrary(const std::filesystem::path& folder, std::string_view fileName,
                        std::string* error = nullptr);
// dlopen of a library by plain file name from `folder` first, then the system's search path.
// Not for names a script gives. Null and `error` on failure.
void* openLibrary(const std::filesystem::path& folder, std::string_view fileName,
                  std::string* error = nullptr);
void closeLibrary(void* handle);

}  // namespace tsumugi::plugin
