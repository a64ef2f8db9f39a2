#include "host/find_window.h"

#include <imgui.h>

#include <algorithm>

#include "host/bilingual_text.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {
namespace {

constexpr Text kTitle{u8"Find", u8"查找"};
constexpr Text kFindWhat{u8"Find what:", u8"查找内容:"};
constexpr Text kMatchCase{u8"Match case", u8"区分大小写"};
constexpr Text kDirection{u8"Direction", u8"方向"};
constexpr Text kUp{u8"Up", u8"向上"};
constexpr Text kDown{u8"Down", u8"向下"};
constexpr Text kFindNextText{u8"Find Next", u8"查找下一个"};
constexpr Text kCancelText{u8"Cancel", u8"取消"};

struct FindState {
  bool open = false;
  uint32_t flags = kFindDown | kFindHideWholeWord;
  // UTF-8 of at most kFindBufferBytes - 1 engine bytes; a character may take three bytes here.
  char field[kFindBufferBytes * 3] = {};
  bool focusField = false;
  bool fieldActive = false;  // the field had the keyboard in the last frame
  bool focused = false;      // the window had the keyboard focus in the last frame
};

FindState fs;

bool matches(const std::string& label, const Text& text) {
  return label == reinterpret_cast<const char*>(text.english) ||
         label == reinterpret_cast<const char*>(text.native);
}

std::string fieldText() {
  return fs.field;
}

void post(uint32_t flags) {
  platform::postMessage(platform::kMessageFind, flags, 0, fieldText());
  ui::requestFrames();
}

void findNext() {
  if (fs.field[0] == 0) return;
  fs.flags = (fs.flags & ~kFindDialogTerm) | kFindNext;
  post(fs.flags);
}

void close() {
  fs.flags = (fs.flags & ~kFindNext) | kFindDialogTerm;
  fs.open = false;
  fs.focused = false;
  post(fs.flags);
}

// Keeps the field within the find buffer: text beyond 79 engine bytes is cut from the end, at
// a character boundary of the UTF-8 text.
int limitField(ImGuiInputTextCallbackData* data) {
  while (data->BufTextLen > 0 &&
         platform::utf8ToEngine(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)))
                 .size() > kFindBufferBytes - 1) {
    int end = data->BufTextLen - 1;
    while (end > 0 && (static_cast<unsigned char>(data->Buf[end]) & 0xC0) == 0x80) --end;
    data->DeleteChars(end, data->BufTextLen - end);
  }
  ui::addGlyphs(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
  return 0;
}

bool keyPressed(ImGuiKey key) {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

void drawWindow() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.2f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  bool keepOpen = true;
  std::string title = std::string(pick(kTitle)) + "###find";
  ImGui::Begin(title.c_str(), &keepOpen,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings);
  if (fs.focusField) ImGui::SetWindowFocus();
  // Escape is Cancel wherever the focus is in the window. It is taken before the field, which
  // would undo the typing of its edit on Escape: the text stays as typed.
  if (fs.focused && keyPressed(ImGuiKey_Escape)) {
    ImGui::End();
    close();
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(pick(kFindWhat));
  ImGui::SameLine();
  if (fs.focusField) {
    ImGui::SetKeyboardFocusHere();
    fs.focusField = false;
  }
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 16);
  ImGui::InputText("##what", fs.field, sizeof fs.field, ImGuiInputTextFlags_CallbackEdit,
                   limitField);
  bool fieldWasActive = fs.fieldActive;
  fs.fieldActive = ImGui::IsItemActive();
  // The two buttons in a column at the right, of one width.
  ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 buttonSize(std::max(ImGui::CalcTextSize(pick(kFindNextText)).x,
                             ImGui::CalcTextSize(pick(kCancelText)).x) +
                        2 * style.FramePadding.x,
                    0);
  ImGui::SameLine(0, style.ItemSpacing.x * 2);
  float buttonsX = ImGui::GetCursorPosX();
  ImGui::BeginDisabled(fs.field[0] == 0);
  bool next = ImGui::Button(pick(kFindNextText), buttonSize);
  ImGui::EndDisabled();

  bool matchCase = (fs.flags & kFindMatchCase) != 0;
  if (ImGui::Checkbox(pick(kMatchCase), &matchCase)) {
    fs.flags = matchCase ? fs.flags | kFindMatchCase : fs.flags & ~kFindMatchCase;
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(pick(kDirection));
  ImGui::SameLine();
  bool down = (fs.flags & kFindDown) != 0;
  if (ImGui::RadioButton(pick(kUp), !down)) fs.flags &= ~kFindDown;
  ImGui::SameLine();
  if (ImGui::RadioButton(pick(kDown), down)) fs.flags |= kFindDown;
  ImGui::SameLine(buttonsX);
  bool cancel = ImGui::Button(pick(kCancelText), buttonSize);

  fs.focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  // Enter is Find Next wherever the focus is in the window; after Enter in the field the field
  // keeps the keyboard, as in a dialog.
  if (fs.focused && keyPressed(ImGuiKey_Enter)) {
    next = true;
    fs.focusField = fieldWasActive;
  }
  ImGui::End();

  if (next) findNext();
  if (cancel || !keepOpen) close();
}

}  // namespace

void openFindWindow() {
  for (const Text* t : {&kTitle, &kFindWhat, &kMatchCase, &kDirection, &kUp, &kDown, &kFindNextText,
                        &kCancelText}) {
    ui::addGlyphs(pick(*t));
  }
  ui::addGlyphs(fs.field);
  ui::addPanel("find", {[] { return fs.open; }, drawWindow}, [] { return fs.focused; });
  fs.open = true;
  fs.focusField = true;
  fs.fieldActive = false;
  fs.focused = true;
  ui::requestFrames();
}

bool findWindowOpen() {
  return fs.open;
}

bool pressFindButton(const std::string& label) {
  if (!fs.open) return false;
  if (matches(label, kFindNextText)) {
    findNext();
    return true;
  }
  if (matches(label, kCancelText)) {
    close();
    return true;
  }
  return false;
}

void resetFindWindow() {
  fs = FindState{};
}

}  // namespace tsumugi::host
