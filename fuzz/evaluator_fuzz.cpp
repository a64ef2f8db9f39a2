// Run with -close_fd_mask=3: the engine's reports are not what is fuzzed.
// Arbitrary bytes as an expression, and as the argument text of the variable commands that
// parse their own text ("cal", "int", "string", "variableExist", "variableErase").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/command_families.h"
#include "core/errors.h"
#include "platform/message_box.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/variables.h"

namespace {

void setUp() {
  tsumugi::platform::setHeadlessBoxes(true);
  tsumugi::core::setLogFolder(std::filesystem::temp_directory_path());
  tsumugi::app::buildAllCommands();
}

void run(std::string_view command, std::string_view text) {
  const auto* entry = tsumugi::script::findCommand(tsumugi::crc32_hash(command));
  if (entry == nullptr) __builtin_trap();
  tsumugi::script::OwnCall call{text, nullptr};
  tsumugi::script::runOwnCommand(*entry, call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto& store = tsumugi::script::variables();
  store.clear();
  store.declareInt("a") = 3;
  store.declareString("s") = "abc";
  tsumugi::script::ScriptValue cached = tsumugi::script::evaluate(text);
  tsumugi::script::ScriptValue fresh = tsumugi::script::evaluateUncached(text);
  // The compiled form and a fresh parse must agree.
  if (cached.kind != fresh.kind || cached.text != fresh.text) __builtin_trap();
  if (cached.kind == tsumugi::script::kNumber && cached.number == cached.number &&
      cached.number != fresh.number) {
    __builtin_trap();
  }
  for (std::string_view command : {"cal", "int", "string", "variableExist", "variableErase"}) {
    run(command, text);
  }
  if (tsumugi::script::variables().generation() == 0) __builtin_trap();
  tsumugi::script::clearExpressionCache();
  return 0;
}
