#include "host/event_pump.h"

#include "host/process_state.h"
#include "platform/messages.h"

namespace tsumugi::host {

bool pumpOne() {
  if (!platform::pumpOne(currentMessage)) return true;
  if (currentMessage.message == platform::WM_QUIT) {
    noteQuitMessage(currentMessage);
    return false;
  }
  // The window procedure receives the other messages once the main window exists.
  return true;
}

}  // namespace tsumugi::host
