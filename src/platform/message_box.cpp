#include "platform/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tsumugi::platform {
namespace {

std::atomic<bool> headless{false};
SDL_Window* parentWindow = nullptr;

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

bool isQuestion(BoxKind kind) {
  return kind == BoxKind::Confirm || kind == BoxKind::ConfirmWithCancel;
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

SDL_Window* centringParent() {
  if (parentWindow == nullptr) return nullptr;
  int w = 0, h = 0;
  SDL_GetWindowSize(parentWindow, &w, &h);
  // Small windows keep the system's default placement.
  return (w > 320 && h > 240) ? parentWindow : nullptr;
}

std::function<std::optional<std::string>(const std::vector<std::string>&)> buttonSource;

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

  SDL_ShowCursor(SDL_ENABLE);
  bool custom = !r.yesText.empty() && !r.noText.empty();
  std::vector<SDL_MessageBoxButtonData> buttons;
  uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
  switch (r.kind) {
    case BoxKind::Error:
      flags = SDL_MESSAGEBOX_ERROR;
      buttons.push_back(
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
           "OK"});
      break;
    case BoxKind::Information:
      buttons.push_back(
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
           "OK"});
      break;
    case BoxKind::Confirm:
      flags = SDL_MESSAGEBOX_WARNING;
      buttons.push_back(
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, custom ? r.yesText.c_str() : "Yes"});
      buttons.push_back(
          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, custom ? r.noText.c_str() : "No"});
      break;
    case BoxKind::ConfirmWithCancel:
      flags = SDL_MESSAGEBOX_WARNING;
      buttons.push_back(
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, custom ? r.yesText.c_str() : "Yes"});
      buttons.push_back({0, IDNO, custom ? r.noText.c_str() : "No"});
      buttons.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
      break;
  }
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = centringParent();
  data.title = r.caption.c_str();
  data.message = r.text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    // No display to show it on: the text still reaches the player's terminal.
    std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
    return isQuestion(r.kind) ? (r.kind == BoxKind::ConfirmWithCancel ? IDCANCEL : IDNO) : IDOK;
  }
  if (chosen < 0)
    return r.kind == BoxKind::ConfirmWithCancel ? IDCANCEL : (isQuestion(r.kind) ? IDNO : IDOK);
  return chosen;
}

void setHeadlessBoxes(bool on) {
  headless.store(on);
}
bool headlessBoxes() {
  return headless.load();
}
void setBoxParentWindow(SDL_Window* window) {
  parentWindow = window;
}

void resetScriptedAnswers() {
  std::lock_guard lock(answersMutex);
  answersRead = false;
  answers.clear();
  nextAnswer = 0;
}

}  // namespace tsumugi::platform
