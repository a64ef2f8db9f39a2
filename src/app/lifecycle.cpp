#include "app/lifecycle.h"

#include "app/frame_steps.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "graphics/image_cache.h"
#include "graphics/lookahead.h"
#include "graphics/sprite.h"
#include "host/custom_cursor.h"
#include "host/event_poll.h"
#include "host/input_session.h"
#include "host/system_report.h"
#include "host/window.h"
#include "platform/messages.h"
#include "plugin/plugin_libraries.h"
#include "resources/archive_index.h"
#include "resources/exported_loading.h"
#include "resources/resource_errors.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/file_list.h"
#include "script/file_operations.h"
#include "script/interpreter.h"
#include "script/library_commands.h"
#include "script/lua_host.h"
#include "script/script_files.h"
#include "script/script_functions.h"
#include "script/script_random.h"
#include "script/squirrel_host.h"
#include "script/text_buffer.h"
#include "script/user_commands.h"
#include "script/variables.h"
#include "settings/settings_file.h"
#include "sound/sound_commands.h"

namespace tsumugi::app {
namespace {

constexpr ModuleReset kModuleResets[] = {
    {"interpreter", script::resetInterpreter},
    {"user commands", script::resetUserCommands},
    {"variables", [] { script::variables().clear(); }},
    {"expression cache", script::clearExpressionCache},
    // Look-ahead threads are joined before anything they read is released.
    {"look-ahead", graphics::resetLookahead},
    {"image cache", graphics::resetImageCache},
    // The window and renderer are released here; sound channels stop and are joined.
    {"input session", host::stopInputSession},
    // Sprites release their textures while the GL context still exists.
    {"sprites", graphics::resetSprites},
    {"input", host::resetInput},
    {"custom cursor", host::resetCustomCursor},
    {"window", host::resetWindow},
    // Messages posted for the window, the scripted source and the input state they left.
    {"message queue", platform::resetMessages},
    {"system report", host::resetSystemReport},
    {"sound", sound::resetSound},
    // The frame loop starts with the app's own steps (a test may have installed others).
    {"frame steps", installFrameSteps},
    {"script files", script::resetScriptFiles},
    {"Lua host", script::resetLuaHost},
    {"Squirrel host", script::resetSquirrelHost},
    {"script functions", script::resetScriptFunctions},
    // After the script hosts: a value they release may still call into a plugin's code.
    {"plugins", plugin::resetPlugins},
    {"text buffer", [] { script::textBuffer() = script::TextBuffer(); }},
    {"file list", [] { script::fileList().clear(); }},
    {"random generator", script::resetRandom},
    {"last path", script::resetLastParsedPath},
    {"command table", script::resetCommandRegistry},
    {"settings", settings::resetSettings},
    {"cursor listener", [] { settings::setCursorFileListener(nullptr); }},
    {"archives", resetArchives},
    {"scratch buffer", resetScratchBuffer},
    {"resource reporter", [] { setResourceReporter(nullptr); }},
    {"errors", core::resetErrors},
    {"process state", core::resetProcessState},
};

}  // namespace

std::span<const ModuleReset> moduleResets() {
  return kModuleResets;
}

void resetModules() {
  for (const ModuleReset& m : kModuleResets) m.reset();
}

}  // namespace tsumugi::app
