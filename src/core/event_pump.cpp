#include "core/event_pump.h"

#include "core/process_state.h"
#include "platform/messages.h"

namespace tsumugi::core {

bool pumpOne() {
  if (!platform::pumpOne(currentMessage)) return true;
  if (currentMessage.message == platform::WM_QUIT) {
    noteQuitMessage(currentMessage);
    return false;
  }
  // The window procedure receives the other messages once the main window exists.
  return true;
}

}  // namespace tsumugi::core
