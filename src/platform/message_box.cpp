#include "platform/message_box.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/termination.h"

namespace tsumugi::platform {
namespace {

std::atomic<bool> headless{false};
BoxPresenter windowPresenter = nullptr;

std::mutex answersMutex;
bool answersRead = false;
std::vector<std::string> answers;
size_t nextAnswer = 0;

std::vector<std::string> splitAnswers(const char* list) {
  std::vector<std::string> out;
  std::string item;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      size_t b = item.find_first_not_of(" \t");
      size_t e = item.find_last_not_of(" \t");
      out.push_back(b == std::string::npos ? std::string() : item.substr(b, e - b + 1));
      item.clear();
      if (*p == '\0') break;
    } else {
      item += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  return out;
}

int scriptedAnswer(bool hasCancel) {
  std::lock_guard lock(answersMutex);
  if (!answersRead) {
    answersRead = true;
    const char* env = std::getenv("TSUMUGI_ANSWERS");
    if (env != nullptr && *env != '\0') answers = splitAnswers(env);
  }
  int fallback = hasCancel ? IDCANCEL : IDNO;
  if (nextAnswer >= answers.size()) return fallback;
  const std::string& a = answers[nextAnswer++];
  if (a == "yes") return IDYES;
  if (a == "no") return IDNO;
  if (a == "cancel") return hasCancel ? IDCANCEL : IDNO;
  std::fprintf(stderr, "TSUMUGI_ANSWERS: unknown answer \"%s\" taken as no\n", a.c_str());
  return fallback;
}

const char* answerName(int answer) {
  switch (answer) {
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    case IDCANCEL:
      return "cancel";
    default:
      return "ok";
  }
}

int showHeadless(const BoxRequest& r) {
  int answer = isQuestion(r.kind) ? scriptedAnswer(r.kind == BoxKind::ConfirmWithCancel) : IDOK;
  if (isQuestion(r.kind)) {
    std::fprintf(stderr, "[%s] %s -> %s\n", r.caption.c_str(), r.text.c_str(), answerName(answer));
  } else {
    std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
  }
  std::fflush(stderr);
  return answer;
}

std::function<std::optional<std::string>(const std::vector<std::string>&)> buttonSource;

std::atomic<int> showing{0};

// The presenter's box on a thread of its own, so that the asking thread can stop waiting when
// a termination signal comes. The box is then closed: SDL shows it in a process of its own
// (and may try a second kind after the first fails), so every child process that appeared
// while it was up is ended, until the presenter returns.
std::optional<int> presentUntilTerminated(BoxPresenter presenter, const BoxRequest& request) {
  struct Box {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::optional<int> chosen;
    BoxRequest request;
  };
  auto box = std::make_shared<Box>();
  box->request = request;
  const std::vector<int> before = childProcesses(getpid());
  ++showing;
  try {
    std::thread([box, presenter] {
      std::optional<int> chosen = presenter(box->request);
      {
        std::lock_guard lock(box->mutex);
        box->done = true;
        box->chosen = chosen;
      }
      box->changed.notify_all();
      --showing;
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the box holds this one.
    --showing;
    return presenter(request);
  }

  using namespace std::chrono;
  constexpr milliseconds kSlice{20};
  constexpr milliseconds kClosingTime{3000};
  std::unique_lock lock(box->mutex);
  while (!box->done && !terminationRequested()) box->changed.wait_for(lock, kSlice);
  if (box->done) return box->chosen;
  const steady_clock::time_point giveUp = steady_clock::now() + kClosingTime;
  while (!box->done && steady_clock::now() < giveUp) {
    lock.unlock();
    for (int child : childProcesses(getpid())) {
      if (std::find(before.begin(), before.end(), child) == before.end()) kill(child, SIGKILL);
    }
    lock.lock();
    box->changed.wait_for(lock, kSlice);
  }
  // A box drawn by the process itself stays until the process ends (boxesShowing).
  return unansweredChoice(request.kind);
}

}  // namespace

void setBoxButtonSource(
    std::function<std::optional<std::string>(const std::vector<std::string>&)> take) {
  buttonSource = std::move(take);
}

int showMessageBox(const BoxRequest& r) {
  if (buttonSource) {
    bool custom = !r.yesText.empty() && !r.noText.empty();
    std::vector<std::pair<std::string, int>> labels;
    if (isQuestion(r.kind)) {
      labels = {{custom ? r.yesText : "Yes", IDYES}, {custom ? r.noText : "No", IDNO}};
      if (r.kind == BoxKind::ConfirmWithCancel) labels.push_back({"Cancel", IDCANCEL});
    } else {
      labels = {{"OK", IDOK}};
    }
    std::vector<std::string> names;
    for (const auto& label : labels) names.push_back(label.first);
    if (auto pressed = buttonSource(names)) {
      for (const auto& [name, answer] : labels) {
        if (name != *pressed) continue;
        std::fprintf(stderr, "[%s] %s -> %s\n", r.caption.c_str(), r.text.c_str(),
                     pressed->c_str());
        std::fflush(stderr);
        return answer;
      }
    }
  }
  if (headless.load()) return showHeadless(r);

  // After a termination signal no box opens: the run is ending.
  if (windowPresenter != nullptr && !terminationRequested()) {
    if (std::optional<int> chosen = presentUntilTerminated(windowPresenter, r)) return *chosen;
  }
  // No display to show it on: the text still reaches the player's terminal.
  std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
  return unansweredChoice(r.kind);
}

int boxesShowing() {
  return showing.load();
}

void setBoxPresenter(BoxPresenter presenter) {
  windowPresenter = presenter;
}

void setHeadlessBoxes(bool on) {
  headless.store(on);
}
bool headlessBoxes() {
  return headless.load();
}
void resetScriptedAnswers() {
  std::lock_guard lock(answersMutex);
  answersRead = false;
  answers.clear();
  nextAnswer = 0;
}

}  // namespace tsumugi::platform
