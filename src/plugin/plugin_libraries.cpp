/*
 * Keeps the process-wide list of libraries opened from the game's plugin folder and passes
 * renderer device events to the hooks they export. loadPluginLibrary checks the name, opens the
 * file through openPluginLibrary, looks up both hooks and appends a row; the first load also
 * registers one device listener, which walks the list through callHooks. freePluginLibrary and
 * resetPlugins close handles and drop rows, and resetPlugins also removes the listener, so the
 * next load registers it again.
 */
#include "plugin/plugin_libraries.h"

#include <dlfcn.h>

#include <cctype>
#include <vector>

#include "core/language.h"
#include "core/process_state.h"
#include "graphics/renderer.h"
#include "platform/text_edge.h"
#include "script/lua_host.h"
#include "script/squirrel_host.h"

namespace tsumugi::plugin {
namespace {

using Hook = void (*)();

// One loaded library: the name as the script gave it (engine text, matched byte for byte), its
// dlopen handle and two hooks, each null when the library does not export that symbol.
struct Plugin {
  std::string fileName;
  void* handle;
  Hook deviceLost;
  Hook deviceReset;
};
std::vector<Plugin> plugins;
int deviceListener = -1;

// The hooks run with the running language set to the plugin's script machine (Squirrel when
// there is one, else Lua), so that an error they raise names the machine they work on.
void callHooks(Hook Plugin::*hook) {
  const core::Language running = core::runningLanguage();
  // The language is switched only from Own, so a hook called while a script machine already runs
  // keeps that machine. With both machines present Squirrel is set last and wins.
  const bool switched = running == core::Language::Own &&
                        (script::luaState() != nullptr || script::squirrelVm() != nullptr);
  if (switched) {
    if (script::luaState() != nullptr) core::setRunningLanguage(core::Language::Lua);
    if (script::squirrelVm() != nullptr) core::setRunningLanguage(core::Language::Squirrel);
  }
  // A copy: a hook may not change the list, but the walk stays safe if it does.
  const std::vector<Plugin> now = plugins;
  for (const Plugin& p : now) {
    if (p.*hook != nullptr) (p.*hook)();
  }
  if (switched) core::setRunningLanguage(core::Language::Own);
}

// Registers at most once between resets however many libraries load; the lambdas read the list at
// call time, so libraries loaded later are reached too.
void listenToDevice() {
  if (deviceListener >= 0) return;
  graphics::DeviceListener listener;
  listener.lost = [] { callHooks(&Plugin::deviceLost); };
  listener.reset = [] { callHooks(&Plugin::deviceReset); };
  deviceListener = graphics::addDeviceListener(std::move(listener));
}

Hook hookOf(void* handle, const char* name) {
  return reinterpret_cast<Hook>(::dlsym(handle, name));
}

// Rejects anything that could leave the folder: a separator of either system, the two dot names,
// and an embedded NUL, which would end the C string dlopen receives early.
bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void* open(const std::filesystem::path& path, std::string* error) {
  // RTLD_NOW resolves every symbol at open, so a library with a missing dependency fails here
  // rather than at first call; RTLD_LOCAL keeps its symbols from serving libraries opened later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) *error = ::dlerror();
  return handle;
}

}  // namespace

std::filesystem::path pluginFolder() {
  if (core::programFolder.empty()) return {};
  return core::programFolder / "plugin";
}

Result<void> loadPluginLibrary(std::string_view fileName) {
  if (fileName.size() > kPluginNameLimit) {
    return Error{"the name is longer than " + std::to_string(kPluginNameLimit) + " bytes"};
  }
  if (pluginLibraryHandle(fileName) != nullptr) return success();
  const std::filesystem::path folder = pluginFolder();
  std::string utf8 = platform::engineToUtf8(fileName);
  std::string error;
  void* handle = openPluginLibrary(folder, utf8, &error);
  // Example: "Foo.DLL" fails, its last four bytes lowercase to ".dll", so "Foo.so" is tried; that
  // second error is dropped, and if both fail the first error is returned.
  if (handle == nullptr && utf8.size() > 4) {
    std::string ext = utf8.substr(utf8.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") {
      std::string other;
      handle = openPluginLibrary(folder, utf8.substr(0, utf8.size() - 4) + ".so", &other);
    }
  }
  if (handle == nullptr) return Error{error};
  listenToDevice();
  plugins.push_back(
      {std::string(fileName), handle, hookOf(handle, "DeviceLost"), hookOf(handle, "DeviceReset")});
  return success();
}

bool freePluginLibrary(std::string_view fileName) {
  for (auto it = plugins.begin(); it != plugins.end(); ++it) {
    if (it->fileName == fileName) {
      closeLibrary(it->handle);
      plugins.erase(it);
      return true;
    }
  }
  return false;
}

void* pluginLibraryHandle(std::string_view fileName) {
  for (const Plugin& p : plugins) {
    if (p.fileName == fileName) return p.handle;
  }
  return nullptr;
}

void resetPlugins() {
  // The latest first: a library may use one loaded before it.
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) closeLibrary(it->handle);
  plugins.clear();
  if (deviceListener >= 0) graphics::removeDeviceListener(deviceListener);
  deviceListener = -1;
}

void* openPluginLibrary(const std::filesystem::path& folder, std::string_view fileName,
                        std::string* error) {
  if (!plainFileName(fileName)) {
    if (error != nullptr) *error = "not a plain file name";
    return nullptr;
  }
  if (folder.empty()) {
    if (error != nullptr) *error = "no plugin folder";
    return nullptr;
  }
  return open(folder / std::string(fileName), error);
}

void* openLibrary(const std::filesystem::path& folder, std::string_view fileName,
                  std::string* error) {
  std::string name(fileName);
  if (name.find('/') == std::string::npos && !folder.empty()) {
    std::filesystem::path candidate = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return open(candidate, error);
  }
  return open(name, error);
}

void closeLibrary(void* handle) {
  if (handle != nullptr) ::dlclose(handle);
}

}  // namespace tsumugi::plugin
