#include "core/process_state.h"

namespace tsumugi::core {

int quitRequest = 0;
int nativeLanguage = 1;
platform::Message currentMessage;
uint32_t startTick = 0;
std::unordered_set<uint16_t> closingPunctuation;
std::filesystem::path programFolder;
std::string gameTitle;
std::vector<std::string> gameArguments;
bool startupFailed = false;

namespace {
bool quitSeen = false;
int quitCode = 0;
}  // namespace

void fillClosingPunctuation() {
  // Ideographic comma and full stop, full-width right parenthesis, right corner bracket and
  // right white corner bracket (Shift-JIS codes).
  for (uint16_t code : {0x8141, 0x8142, 0x816A, 0x8176, 0x8178}) closingPunctuation.insert(code);
}

void noteQuitMessage(const platform::Message& message) {
  if (message.message != platform::WM_QUIT) return;
  quitSeen = true;
  quitCode = static_cast<int>(static_cast<uint32_t>(message.wParam));
}

int exitCode() {
  if (startupFailed) return 1;
  return quitSeen ? quitCode : 0;
}

void resetProcessState() {
  quitRequest = 0;
  nativeLanguage = 1;
  currentMessage = {};
  startTick = 0;
  closingPunctuation.clear();
  programFolder.clear();
  gameTitle.clear();
  gameArguments.clear();
  startupFailed = false;
  quitSeen = false;
  quitCode = 0;
}

}  // namespace tsumugi::core
