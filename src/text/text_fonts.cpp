/*
 * Keeps the font state and the four GlyphStrings in one State that is created on first use. The
 * first st() call fills it from the game settings' style, colours and font file. resetTextFonts
 * deletes it, so the next access reads the settings again. The message and ruby strings are sized
 * from fontSize times the sprite screen's render scale, the ruby at half that. Every change of
 * font, size or style is re-applied through resetMessageStrings, while colour changes only
 * recolour. The Font snapshot line stores only values that differ from the settings.
 */
#include "text/text_fonts.h"

#include <cmath>

#include "graphics/sprite.h"
#include "settings/game_settings.h"
#include "text/code_page.h"
#include "text/font_source.h"
#include "text/text_sprites.h"

namespace tsumugi::text {
namespace {

constexpr int kDefaultMessageFontSize = 26;
// It is above every 24-bit colour, and restored colours at or above it are ignored.
constexpr uint32_t kKeep = 0x1000000;  // a snapshot value that keeps the current one

struct State {
  GlyphString message, ruby, image, imageRuby;
  std::string current = settings::GameSettings::defaultFontFile();
  std::string defaultName = settings::GameSettings::defaultFontFile();
  int style = 30;
  int defaultStyle = 30;
  uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0};
  int fontSize = kDefaultMessageFontSize;
  bool shown = true;
  float shakeX = 0, shakeY = 0;
};

State*& statePointer() {
  static State* s = nullptr;
  return s;
}

State& st() {
  State*& s = statePointer();
  if (s == nullptr) {
    s = new State();
    const settings::GameSettings& g = settings::gameSettings();
    s->style = g.FontStyle;
    s->colours[0] = g.FontColor1;
    s->colours[1] = g.FontColor2;
    s->colours[2] = g.FontColor3;
    s->current = g.FontFile;
  }
  return *s;
}

// A render scale of 0 or less counts as 1.
double renderScale() {
  const double s = graphics::spriteScreen().renderScale();
  return s > 0 ? s : 1.0;
}

// Worked: 26 logical pixels at scale 1.5 give 39 device pixels; the result is never below 1.
int devicePixels(int logical) {
  return std::max(1, static_cast<int>(std::lround(logical * renderScale())));
}

void applyColours(GlyphString& g) {
  const State& s = st();
  if (g.ready()) g.setColours(s.colours[0], s.colours[1], s.colours[2]);
}

bool fourBitText() {
  return settings::gameSettings().ColorMode == 1;
}

void drawTextLayer() {
  State& s = st();
  if (!s.shown) return;
  const GlyphString* strings[] = {&s.message, &s.ruby};
  drawGlyphStrings(strings, s.shakeX, s.shakeY);
}

}  // namespace

GlyphString& messageText() {
  return st().message;
}
GlyphString& rubyText() {
  return st().ruby;
}
GlyphString& imageText() {
  return st().image;
}
GlyphString& imageRubyText() {
  return st().imageRuby;
}

int messageStyle() {
  const int style = st().style;
  // Exactly 2.0 is required: a scale of 1.99 or 3 gives the message no wide edge.
  return renderScale() == 2.0 ? style | kStyleWideEdge : style;
}

int rubyStyle() {
  const int style = st().style;
  // At any scale other than 2.0, the ruby keeps only the low four bits of the style.
  return renderScale() == 2.0 ? style : style & 15;
}

bool createTextStrings(int capacity, int rubyCapacity, int fontSize) {
  State& s = st();
  // A size of 0 or less keeps the previous one.
  s.fontSize = fontSize > 0 ? fontSize : s.fontSize;
  const int size = devicePixels(s.fontSize);
  bool ok = true;
  for (GlyphString* g : {&s.message, &s.ruby, &s.image, &s.imageRuby}) g->setFourBit(fourBitText());
  // Each create runs before `&& ok` is tested, so one failure still lets the other strings be
  // created.
  ok = s.message.create(s.current, size, messageStyle(), capacity) && ok;
  ok = s.ruby.create(s.current, std::max(1, size / 2), rubyStyle(), rubyCapacity) && ok;
  ok = s.image.create(s.current, size, messageStyle(), 0) && ok;
  ok = s.imageRuby.create(s.current, std::max(1, size / 2), rubyStyle(), 0) && ok;
  for (GlyphString* g : {&s.message, &s.ruby, &s.image, &s.imageRuby}) applyColours(*g);
  return ok;
}

namespace {

// Re-sets MessageText and RubyText at the current font, size and style.
void resetMessageStrings() {
  State& s = st();
  const int size = devicePixels(s.fontSize);
  // Strings that are not ready are skipped; before createTextStrings, font changes only update the
  // state.
  if (s.message.ready()) s.message.setFont(s.current, size, messageStyle());
  if (s.ruby.ready()) s.ruby.setFont(s.current, std::max(1, size / 2), rubyStyle());
}

}  // namespace

void setMessageFontSize(int fontSize) {
  if (fontSize <= 0) return;
  st().fontSize = fontSize;
  resetMessageStrings();
}

int messageFontSize() {
  return st().fontSize;
}

const std::string& currentFontName() {
  return st().current;
}

int currentFontStyle() {
  return st().style;
}

uint32_t currentFontColour(int which) {
  return st().colours[std::clamp(which, 1, 3) - 1];
}

void setMessageTextShown(bool shown) {
  st().shown = shown;
}

bool messageTextShown() {
  return st().shown;
}

void setMessageTextShake(float x, float y) {
  st().shakeX = x;
  st().shakeY = y;
}

// --- The font commands' state changes (font_commands.cpp binds them) ---

void setFontFileDefault(std::string_view name) {
  // The name is cut to kMaxSettingText bytes and becomes the current font, the default and the
  // setting at once.
  State& s = st();
  s.current = s.defaultName = settings::gameSettings().FontFile =
      std::string(name.substr(0, settings::kMaxSettingText));
  resetMessageStrings();
}

std::string fontFileDefault() {
  return st().defaultName;
}

void setFontFile(std::string_view name, std::string_view settingName) {
  State& s = st();
  std::string& setting = settings::gameSettings().FontFile;
  // An empty name falls back to the setting's font. A non-empty settingName also replaces the
  // setting, cut to kMaxSettingText.
  s.current = name.empty() ? setting : std::string(name);
  if (!settingName.empty()) setting = std::string(settingName.substr(0, settings::kMaxSettingText));
  resetMessageStrings();
}

void setFontStyleDefault(int style) {
  State& s = st();
  s.style = s.defaultStyle = settings::gameSettings().FontStyle = style;
  resetMessageStrings();
}

int fontStyleDefault() {
  return st().defaultStyle;
}

void setFontStyle(int style, int settingStyle) {
  State& s = st();
  int32_t& setting = settings::gameSettings().FontStyle;
  // A negative style takes the setting's style; a negative settingStyle leaves the setting
  // unchanged.
  s.style = style < 0 ? setting : style;
  if (settingStyle >= 0) setting = settingStyle;
  resetMessageStrings();
}

void setFontColour(int which, int colour, int settingColour) {
  State& s = st();
  settings::GameSettings& g = settings::gameSettings();
  uint32_t& setting = which == 1 ? g.FontColor1 : which == 2 ? g.FontColor2 : g.FontColor3;
  // `which` indexes colours without clamping, so callers pass 1, 2 or 3. Colours are masked to 24
  // bits, and only the message and ruby strings are recoloured.
  s.colours[which - 1] = colour < 0 ? setting : static_cast<uint32_t>(colour) & 0xFFFFFF;
  if (settingColour >= 0) setting = static_cast<uint32_t>(settingColour) & 0xFFFFFF;
  applyColours(s.message);
  applyColours(s.ruby);
}

// --- Snapshot ---

namespace {

struct FontLine {
  std::string name;
  uint32_t style = kKeep;
  uint32_t colours[3] = {kKeep, kKeep, kKeep};
  std::string spriteName;
  uint32_t spriteStyle = 0;
  uint32_t spriteColours[3] = {0, 0, 0};
  int32_t spriteSize = 0;
};

void syncFont(core::SnapshotFields& f, FontLine& r) {
  // One declaration serves both writing and reading, so this field order is the line's format.
  f.text(r.name).hex(r.style).hex(r.colours[0]).hex(r.colours[1]).hex(r.colours[2]);
  f.text(r.spriteName).hex(r.spriteStyle).hex(r.spriteColours[0]).hex(r.spriteColours[1]);
  f.hex(r.spriteColours[2]).decimal(r.spriteSize);
}

}  // namespace

void writeFontSnapshot(core::SnapshotWriter& out) {
  const State& s = st();
  const settings::GameSettings& g = settings::gameSettings();
  FontLine r;
  // An empty name and kKeep colours mean "same as the setting", so a restore under other settings
  // follows those settings.
  r.name = s.current == g.FontFile ? std::string() : s.current;
  const uint32_t settingColours[3] = {g.FontColor1, g.FontColor2, g.FontColor3};
  for (int i = 0; i < 3; ++i) {
    r.colours[i] = s.colours[i] == settingColours[i] ? kKeep : s.colours[i];
  }
  const TextSpriteFont& t = textSpriteFont();
  r.spriteName = t.name;
  r.spriteStyle = static_cast<uint32_t>(t.style);
  for (int i = 0; i < 3; ++i) r.spriteColours[i] = t.colours[i];
  r.spriteSize = t.size;
  core::SnapshotFields f(out, "Font");
  syncFont(f, r);
}

void restoreFontSnapshot(const core::Snapshot& in, core::RestoreContext& context) {
  FontLine r;
  r.spriteName = textSpriteFont().name;
  core::SnapshotFields f(in, "Font", context);
  syncFont(f, r);
  if (!f.found()) return;
  State& s = st();
  if (!r.name.empty()) s.current = r.name;
  for (int i = 0; i < 3; ++i) {
    // Only values below kKeep replace the current colours.
    if (r.colours[i] < kKeep) s.colours[i] = r.colours[i];
  }
  resetMessageStrings();
  applyColours(s.message);
  applyColours(s.ruby);
  TextSpriteFont t = textSpriteFont();
  if (!r.spriteName.empty()) t.name = r.spriteName;
  t.style = static_cast<int>(r.spriteStyle);
  // The sprite style and colours are always taken from the line; the name only when non-empty, the
  // size only when positive.
  for (int i = 0; i < 3; ++i) t.colours[i] = r.spriteColours[i] & 0xFFFFFF;
  if (r.spriteSize > 0) t.size = r.spriteSize;
  setTextSpriteFont(t);
}

void resetTextFonts() {
  State*& s = statePointer();
  delete s;  // closes the faces before the library goes
  s = nullptr;
  resetTextSpriteFont();
  resetGlyphCache();
  resetFontSources();
  resetCodePage();
  // After the resets, the text layer drawer and the text-sprite restorer are installed again.
  graphics::setMessageLayerDrawer(drawTextLayer);
  installTextSpriteRestorer();
}

}  // namespace tsumugi::text
