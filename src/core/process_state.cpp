/*
 * Defines the process-wide state and remembers the quit message seen, so exitCode can return its
 * code.
 */
#include "core/process_state.h"

namespace tsumugi::core {

int quitRequest = 0;
int nativeLanguage = 1;
platform::Message currentMessage;
uint32_t startTick = 0;
std::filesystem::path programFolder;
std::string gameTitle;
std::vector<std::string> gameArguments;
bool startupFailed = false;

namespace {
bool quitSeen = false;
int quitCode = 0;
}  // namespace

void noteQuitMessage(const platform::Message& message) {
  if (message.message != platform::WM_QUIT) return;
  quitSeen = true;
  // wParam is cut to 32 bits first, so a quit code of 0xFFFFFFFF comes back as -1.
  quitCode = static_cast<int>(static_cast<uint32_t>(message.wParam));
}

int exitCode() {
  // A failed start-up outranks any quit code.
  if (startupFailed) return 1;
  return quitSeen ? quitCode : 0;
}

void resetProcessState() {
  quitRequest = 0;
  nativeLanguage = 1;
  currentMessage = {};
  startTick = 0;
  programFolder.clear();
  gameTitle.clear();
  gameArguments.clear();
  startupFailed = false;
  quitSeen = false;
  quitCode = 0;
}

}  // namespace tsumugi::core
