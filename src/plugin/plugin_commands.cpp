/*
 * Binds the script commands loadLibrary and freeLibrary to loadPluginLibrary and
 * freePluginLibrary. A failed load reports the file name together with the returned error text.
 * Freeing a library that is not loaded reports the file name. Both reports go through
 * core::errorc.
 */
#include "plugin/plugin_commands.h"

#include <string>

#include "core/errors.h"
#include "platform/text_edge.h"
#include "plugin/plugin_libraries.h"
#include "script/command_binder.h"

namespace tsumugi::plugin {
namespace {

using script::command;

void loadLibraryCommand(std::string_view fileIn) {
  std::string file(fileIn);
  Result<void> loaded = loadPluginLibrary(file);
  if (!loaded) {
    core::errorc(file + platform::engineText(u8" を読み込めませんでした\n") + loaded.error(), 1);
  }
}

void freeLibraryCommand(std::string_view fileIn) {
  std::string file(fileIn);
  if (!freePluginLibrary(file)) {
    core::errorc(file + platform::engineText(u8" は読み込まれていないので解放出来ませんでした"), 1);
  }
}

constexpr script::CommandRow kRows[] = {
    command<loadLibraryCommand>("loadLibrary"),
    command<freeLibraryCommand>("freeLibrary"),
};

}  // namespace

std::span<const script::CommandRow> pluginCommands() {
  return kRows;
}

}  // namespace tsumugi::plugin
