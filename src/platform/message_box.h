// Modal message boxes: error, question (Yes/No, or Yes/No/Cancel with custom captions) and
// information. Shown with SDL_ShowMessageBox (message_box_window.cpp), centred on the main window
// when it is larger than 320×240. In headless runs a box prints one line to stderr and never
// blocks; question boxes then take their answers, in order, from TSUMUGI_ANSWERS (comma-separated
// "yes", "no", "cancel"); when the list is used up the answer is No, or Cancel where the box has
// one. Texts are UTF-8. Main thread, though worker threads may raise error boxes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace tsumugi::platform {

enum BoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

enum class BoxKind { Error, Confirm, ConfirmWithCancel, Information };

struct BoxRequest {
  BoxKind kind = BoxKind::Error;
  std::string caption;  // window title of the box
  std::string text;
  std::string yesText;  // custom captions; used when both are non-empty
  std::string noText;
};

// Shows the box and returns the button chosen. A termination signal (termination.h) closes a
// box on screen, which then gives the answer of a box closed without a choice; after one, boxes
// only print.
int showMessageBox(const BoxRequest& request);
// Boxes whose presenter has not returned yet: one that a termination could not close holds SDL
// until the process ends.
int boxesShowing();

inline bool isQuestion(BoxKind kind) {
  return kind == BoxKind::Confirm || kind == BoxKind::ConfirmWithCancel;
}
// The answer of a box closed without a choice (or never shown): Cancel where the box has one,
// No for a question, OK otherwise.
inline int unansweredChoice(BoxKind kind) {
  return kind == BoxKind::ConfirmWithCancel ? IDCANCEL : (isQuestion(kind) ? IDNO : IDOK);
}

// Who puts a box on the screen. The engine installs the SDL presenter (useWindowBoxes) at
// start-up; without one (the author's tool, unit tests) a box prints its text on stderr and
// gives the answer of a box closed without a choice. A presenter returns nothing when it could
// not show the box, which is then printed the same way.
using BoxPresenter = std::optional<int> (*)(const BoxRequest& request);
void setBoxPresenter(BoxPresenter presenter);
// Installs the SDL presenter (message_box_window.cpp).
void useWindowBoxes();

// Headless boxes print and answer from the scripted list instead of opening a window.
void setHeadlessBoxes(bool headless);
bool headlessBoxes();

// The window boxes are centred on; null before the main window exists (SDL presenter).
void setBoxParentWindow(SDL_Window* window);

// Scripted input can press a box's button by its label: when a box opens, `take` is offered
// the box's button labels and returns the one it presses (removing it from its events), or
// nothing. Null removes it.
void setBoxButtonSource(
    std::function<std::optional<std::string>(const std::vector<std::string>&)> take);

// Forgets which scripted answers were used, so the list is read again (tests).
void resetScriptedAnswers();

}  // namespace tsumugi::platform
