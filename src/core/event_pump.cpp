#include "core/event_pump.h"

#include <deque>

#include "core/process_state.h"
#include "platform/messages.h"

namespace tsumugi::core {

namespace {
void (*windowProcedure)(platform::Message&) = nullptr;
bool (*forPollTest)(const platform::Message&) = nullptr;

// Input taken by a pump other than the poll's, waiting for the poll. A script that sleeps in
// a loop while a key repeats could fill it without end; past the bound the oldest goes.
constexpr size_t kMaxKeptInput = 1024;
std::deque<platform::Message> keptInput;

// Takes one message and dispatches it; false on WM_QUIT. `taken`: whether there was one.
bool takeAndDispatch(bool& taken) {
  taken = platform::pumpOne(currentMessage);
  if (!taken) return true;
  if (currentMessage.message == platform::WM_QUIT) {
    noteQuitMessage(currentMessage);
    return false;
  }
  if (windowProcedure) windowProcedure(currentMessage);
  return true;
}
}  // namespace

bool pumpOne() {
  bool taken = false;
  if (!takeAndDispatch(taken)) return false;
  if (taken && forPollTest && forPollTest(currentMessage)) {
    if (keptInput.size() == kMaxKeptInput) keptInput.pop_front();
    keptInput.push_back(currentMessage);
  }
  return true;
}

bool pumpOneOwnInput() {
  bool taken = false;
  return takeAndDispatch(taken);
}

bool pumpForPoll() {
  if (!keptInput.empty()) {
    currentMessage = std::move(keptInput.front());
    keptInput.pop_front();
    return true;
  }
  bool taken = false;
  return takeAndDispatch(taken);
}

void setWindowProcedure(void (*procedure)(platform::Message& message),
                        bool (*forPoll)(const platform::Message& message)) {
  windowProcedure = procedure;
  forPollTest = forPoll;
  if (!procedure) keptInput.clear();
}

}  // namespace tsumugi::core
