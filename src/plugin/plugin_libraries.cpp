#include "plugin/plugin_libraries.h"

#include <dlfcn.h>

#include <cctype>
#include <vector>

#include "core/process_state.h"
#include "platform/text_edge.h"

namespace tsumugi::plugin {
namespace {

struct Plugin {
  std::string fileName;
  void* handle;
};
std::vector<Plugin> plugins;

bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void* open(const std::filesystem::path& path, std::string* error) {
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
  if (pluginLibraryHandle(fileName) != nullptr) return success();
  const std::filesystem::path folder = pluginFolder();
  std::string utf8 = platform::engineToUtf8(fileName);
  std::string error;
  void* handle = openPluginLibrary(folder, utf8, &error);
  if (handle == nullptr && utf8.size() > 4) {
    std::string ext = utf8.substr(utf8.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") {
      std::string other;
      handle = openPluginLibrary(folder, utf8.substr(0, utf8.size() - 4) + ".so", &other);
    }
  }
  if (handle == nullptr) return Error{error};
  plugins.push_back({std::string(fileName), handle});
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
