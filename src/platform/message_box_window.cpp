// The SDL side of message boxes: a real modal box centred on the game window. Kept apart from
// the box logic so that programs without a window (the author's tool) never load SDL.
#include <SDL.h>

#include <vector>

#include "platform/message_box.h"

namespace tsumugi::platform {
namespace {

// Set by setBoxParentWindow; it stays null until the main window exists.
SDL_Window* parentWindow = nullptr;

// Returns the parent only when it is larger than 320×240; a null parent lets the system place the
// box.
SDL_Window* centringParent() {
  if (parentWindow == nullptr) return nullptr;
  int w = 0, h = 0;
  SDL_GetWindowSize(parentWindow, &w, &h);
  // Small windows keep the system's default placement.
  return (w > 320 && h > 240) ? parentWindow : nullptr;
}

// The button IDs are BoxAnswer values, so SDL's chosen ID is returned as is. It returns nothing
// when SDL cannot show the box, and showMessageBox then prints the text instead.
std::optional<int> showWindowBox(const BoxRequest& r) {
  // Shows the cursor so the player can click a button even while the game hides it.
  SDL_ShowCursor(SDL_ENABLE);
  bool custom = !r.yesText.empty() && !r.noText.empty();
  std::vector<SDL_MessageBoxButtonData> buttons;
  uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
  constexpr uint32_t kBothDefaults =
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  switch (r.kind) {
    case BoxKind::Error:
      flags = SDL_MESSAGEBOX_ERROR;
      buttons.push_back({kBothDefaults, IDOK, "OK"});
      break;
    case BoxKind::Information:
      buttons.push_back({kBothDefaults, IDOK, "OK"});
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
      // The middle button has no key default: Enter chooses Yes and Escape chooses Cancel.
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
  // The button texts point into `r` and `buttons`, both of which live until SDL_ShowMessageBox
  // returns.
  data.buttons = buttons.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return std::nullopt;
  // SDL leaves chosen at -1 when the box is closed without pressing a button, and that case gives
  // the answer of a box closed without a choice.
  return chosen < 0 ? unansweredChoice(r.kind) : chosen;
}

}  // namespace

void useWindowBoxes() {
  setBoxPresenter(showWindowBox);
}

void setBoxParentWindow(SDL_Window* window) {
  parentWindow = window;
}

}  // namespace tsumugi::platform
