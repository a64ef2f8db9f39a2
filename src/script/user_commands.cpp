/*
 * Keeps two process-wide sets of CRC-32 name hashes: one for user commands and one for script
 * function names. Names can be added one at a time or in bulk from a parse result. Only user
 * commands can be removed one by one. resetUserCommands empties both sets.
 */
#include "script/user_commands.h"

#include <unordered_set>

namespace tsumugi::script {
namespace {
std::unordered_set<uint32_t> userCommands;
std::unordered_set<uint32_t> scriptFunctions;
}  // namespace

void registerUserCommand(uint32_t h) {
  userCommands.insert(h);
}
// Removing a hash that was never registered does nothing. Script function names have no
// single-name removal here; only resetUserCommands clears them.
void unregisterUserCommand(uint32_t h) {
  userCommands.erase(h);
}
bool isUserCommand(uint32_t h) {
  return userCommands.contains(h);
}

void registerScriptFunctionName(uint32_t h) {
  scriptFunctions.insert(h);
}
bool isScriptFunctionName(uint32_t h) {
  return scriptFunctions.contains(h);
}

void registerDeclaredNames(const DeclaredNames& found) {
  userCommands.insert(found.userCommands.begin(), found.userCommands.end());
  scriptFunctions.insert(found.scriptFunctions.begin(), found.scriptFunctions.end());
}

void resetUserCommands() {
  userCommands.clear();
  scriptFunctions.clear();
}

}  // namespace tsumugi::script
