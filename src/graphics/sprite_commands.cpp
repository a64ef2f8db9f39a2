/*
 * Binds the sprite script commands to functions that first check the sprite number, then either
 * hand loading, priority and render-target work to the sprite module or edit slot properties
 * directly. Property setters write the back slot of the two-slot sprite, write the front too in
 * immediate mode, and flag the sprite so a later commit shows the change. Setters tied to a motion
 * track end that track's motion first. Getters read the slot the sprite currently shows and report
 * when it holds no image. The table at the end maps each script name to its function and is
 * exposed through spriteCommands.
 */
#include "graphics/sprite_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/errors.h"
#include "graphics/effect_names.h"
#include "graphics/motion.h"
#include "graphics/screenshot.h"
#include "graphics/sprite.h"
#include "image/codecs.h"
#include "image/image_files.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/file_loading.h"
#include "script/command_binder.h"
#include "script/interpreter.h"

namespace tsumugi::graphics {
namespace {

using script::command;
using script::CommandRow;
using script::OutInt;
using script::OutText;

// Errors go through core::errorc with code 1, after engineText converts the text.
void report(std::u8string_view text) {
  core::errorc(platform::engineText(text), 1);
}

// The decimal number comes directly before the converted text with no separator added, so the
// messages passed here start with a space.
void reportNumbered(int n, std::u8string_view text) {
  core::errorc(std::to_string(n) + platform::engineText(text), 1);
}

// The sprite, or null after reporting a number outside 0..999.
Sprite* checked(int n) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) reportNumbered(n, u8" スプライト番号が不正です");
  return s;
}

// The slot getters read, or null after reporting an empty sprite.
SpriteImage* readable(int n) {
  Sprite* s = checked(n);
  if (s == nullptr) return nullptr;
  // currentSlot is the slot the getters see, and a sprite without one is reported as having no
  // image.
  SpriteImage* slot = s->currentSlot();
  if (slot == nullptr) reportNumbered(n, u8" 画像が読み込まれていません");
  return slot;
}

// A property command: the back slot always, the front too in immediate mode, and the commit
// copies the back's properties to the front.
template <class F>
void setProperty(int n, F&& set) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  SpriteImage* front = s->frontSlot();
  if (front == nullptr) {
    reportNumbered(n, u8" 画像が読み込まれていません");
    return;
  }
  // The back slot is the other of the two slots: with front 0 it is slot 1, and with front 3 it is
  // slot 0. A missing back slot starts as a copy of the front's properties, so setting one
  // property keeps the others.
  auto& backPtr = s->slots[(s->front & 1) ^ 1];
  if (!backPtr) {
    backPtr = std::make_unique<SpriteImage>();
    backPtr->p = front->p;
  }
  set(backPtr->p);
  // The changed mark makes the next draw of this slot take its screen offset anew.
  backPtr->changed = true;
  if (s->pending & kPendingImmediate) {
    set(front->p);
    front->changed = true;
  }
  // The pending flag lets scene 1 of a transition draw these properties before the commit.
  s->pending |= kPendingProperties;
}

// A setter ends the motions of the properties it sets.
template <class F>
void setMoved(int n, std::initializer_list<int> tracks, F&& set) {
  // Motions end for each listed track before the value is set, even when the sprite check inside
  // setProperty then fails.
  for (int track : tracks) endMotion(track, n);
  setProperty(n, std::forward<F>(set));
}

// Options are reinterpreted as unsigned bits, so -1 becomes all bits set.
void load(int32_t n, std::string_view file, int32_t layout, int32_t options) {
  LoadRequest r;
  r.number = n;
  r.fileName = std::string(file);
  r.cellLayout = layout;
  r.options = static_cast<uint32_t>(options);
  spriteLoad(r);
}

void sp(int32_t n, std::string_view file, std::optional<int32_t> layout,
        std::optional<int32_t> options) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  // A plain load clears any clip a previous sp_cut left.
  s->clip = {};
  load(n, file, layout.value_or(0), options.value_or(0));
}

void spCut(int32_t n, std::string_view file, int32_t layout, int32_t options, int32_t x, int32_t y,
           int32_t w, int32_t h) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  // The clip is stored before loading as x, y, width and height. sp_gsz reports its width and
  // height while the image is still a placeholder.
  s->clip = {x, y, w, h};
  load(n, file, layout, options);
}

void spMask(int32_t n, std::string_view file, int32_t invert, int32_t progress, int32_t softness,
            std::optional<int32_t> x, std::optional<int32_t> y) {
  if (checked(n) == nullptr) return;
  spriteLoadMask(n, file, invert, progress, softness, x.value_or(0), y.value_or(0));
}

void spSt(int32_t n, std::string_view file, int32_t flags, int32_t width, int32_t height,
          std::optional<int32_t> fade, std::optional<int32_t> delay) {
  if (checked(n) == nullptr) return;
  spriteLoadCanvas(n, file, static_cast<uint32_t>(flags), width, height, fade.value_or(0),
                   delay.value_or(0));
}

void spg(int32_t n, int32_t w, int32_t h, std::optional<int32_t> flags) {
  if (checked(n) == nullptr) return;
  spriteMakeTarget(n, w, h, static_cast<uint32_t>(flags.value_or(0)));
}

void spReload(int32_t n) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  SpriteImage* slot = s->currentSlot();
  // Nothing is reloaded when the shown slot is empty, or when commitFirst or the delete flag is
  // still set.
  if (slot == nullptr || !slot->hasImage() || s->commitFirst || (s->pending & kPendingDelete)) {
    return;
  }
  // Render targets and text sprites have no file to load again.
  if ((s->sourceKind & (kSourceSequence | kSourceTarget)) || s->textMarker) return;
  std::string file = s->fileName;
  if (s->sourceKind & kSourceCanvas) {
    // A canvas is rebuilt with its kept flags and file size, and with no fade or delay.
    spriteLoadCanvas(n, file, slot->p.flags, slot->fileWidth, slot->fileHeight, 0, 0);
    return;
  }
  // Other files load again with the slot's cell layout, and with its flags passed as the options.
  load(n, file, slot->cellLayout, static_cast<int32_t>(slot->p.flags));
}

void spD(int32_t n) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  // Deletion is flagged only when either slot holds an image, so sp_d on an empty sprite sets
  // nothing and reports nothing.
  bool image = (s->slots[0] && s->slots[0]->hasImage()) || (s->slots[1] && s->slots[1]->hasImage());
  if (image) s->pending |= kPendingDelete;
}

void spDx(int32_t first, int32_t last) {
  // Only the two ends are checked, and every number between them is in range when both ends are.
  // With first above last, nothing runs and nothing is reported.
  if (first <= last && (checked(first) == nullptr || checked(last) == nullptr)) return;
  for (int n = first; n <= last; ++n) spD(n);
}

void spRef(int32_t n) {
  if (checked(n) == nullptr) return;
  spriteCommitOne(n);
}

void spX(int32_t n, double x) {
  setMoved(n, {kTrackX}, [&](SpriteProperties& p) { p.x = float(x); });
}
void spY(int32_t n, double y) {
  setMoved(n, {kTrackY}, [&](SpriteProperties& p) { p.y = float(y); });
}
void spXy(int32_t n, double x, double y) {
  setMoved(n, {kTrackX, kTrackY}, [&](SpriteProperties& p) {
    p.x = float(x);
    p.y = float(y);
  });
}
void spW(int32_t n, double w) {
  // Widths and heights are percentages: 150 becomes a scale of 1.5, and sp_gwh rounds it back to
  // 150.
  setMoved(n, {kTrackW}, [&](SpriteProperties& p) { p.scaleX = float(w / 100); });
}
void spH(int32_t n, double h) {
  setMoved(n, {kTrackH}, [&](SpriteProperties& p) { p.scaleY = float(h / 100); });
}
void spWh(int32_t n, double w, double h) {
  setMoved(n, {kTrackW, kTrackH}, [&](SpriteProperties& p) {
    p.scaleX = float(w / 100);
    p.scaleY = float(h / 100);
  });
}
void spRx(int32_t n, double a) {
  setMoved(n, {kTrackRotX}, [&](SpriteProperties& p) { p.rotX = float(a); });
}
void spRy(int32_t n, double a) {
  setMoved(n, {kTrackRotY}, [&](SpriteProperties& p) { p.rotY = float(a); });
}
void spRz(int32_t n, double a) {
  // The angle is stored negated. The corner code negates rotZ again, so the screen roll equals the
  // angle given here.
  setMoved(n, {kTrackRotZ}, [&](SpriteProperties& p) { p.rotZ = float(-a); });
}
void spRxyz(int32_t n, double ax, double ay, double az) {
  setMoved(n, {kTrackRotX, kTrackRotY, kTrackRotZ}, [&](SpriteProperties& p) {
    p.rotX = float(ax);
    p.rotY = float(ay);
    p.rotZ = float(-az);
  });
}
// A number truncated toward zero into an int, saturating instead of overflowing.
int32_t truncated(double v) {
  // v == v is false only for NaN, which becomes 0. Clamping first keeps the cast defined, and the
  // cast then drops the fraction: -3.7 gives -3, and 3e10 gives 2147483647.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

void spCxy(int32_t n, double cx, double cy) {
  // Anchors have no motion track, so no motion is ended here.
  setProperty(n, [&](SpriteProperties& p) {
    p.anchorX = truncated(cx);
    p.anchorY = truncated(cy);
  });
}
void spA(int32_t n, int32_t alpha) {
  // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
  setMoved(n, {kTrackAlpha}, [&](SpriteProperties& p) { p.alpha = alpha & 0xFF; });
}
void spB(int32_t n, int32_t mode) {
  setProperty(n, [&](SpriteProperties& p) { p.blendMode = mode; });
}
void spC(int32_t n, int32_t mode, uint32_t colour) {
  setMoved(n, {kTrackColour}, [&](SpriteProperties& p) {
    p.colourMode = mode;
    p.colour = colour;
  });
}
void spL(int32_t n, int32_t cell) {
  setMoved(n, {kTrackCell}, [&](SpriteProperties& p) { p.cell = cell; });
}

void spO(int32_t n, int32_t priority) {
  if (checked(n) == nullptr) return;
  spriteSetPriority(n, priority);
}

void spOx(int32_t first, int32_t last, int32_t priority) {
  if (first <= last && (checked(first) == nullptr || checked(last) == nullptr)) return;
  for (int n = first; n <= last; ++n) {
    Sprite* s = spriteAt(n);
    // Inside the range, sprites with neither slot are skipped without a report. The endpoint check
    // above guarantees that spriteAt returns non-null here.
    if (s->frontSlot() != nullptr || s->backSlot() != nullptr) spriteSetPriority(n, priority);
  }
}

void spG(int32_t n, int32_t target) {
  // Both the sprite number and the target number must pass the check before the move.
  if (checked(n) == nullptr || checked(target) == nullptr) return;
  spriteMoveToTarget(n, target);
}

template <int kIndex>
void setAdjust(int32_t n, uint32_t value) {
  // Adjustments write colourAdjust directly, so they need no loaded image and set no pending flag.
  if (Sprite* s = checked(n)) s->colourAdjust[kIndex] = value;
}
void spNeg(int32_t n, int32_t on) {
  setAdjust<0>(n, on != 0 ? 1 : 0);
}
void spGray(int32_t n, int32_t on) {
  setAdjust<1>(n, on != 0 ? 1 : 0);
}
void spRot(int32_t n, int32_t r) {
  setAdjust<2>(n, static_cast<uint32_t>(r) & 0xFF);
}
void spBc(int32_t n, int32_t brightness, int32_t contrast) {
  // Brightness goes in bits 8 to 15 and contrast in bits 0 to 7, so brightness -1 with contrast 10
  // gives 0xFF0A.
  setAdjust<3>(n, uint32_t(brightness & 0xFF) << 8 | uint32_t(contrast & 0xFF));
}
void spColor(int32_t n, int32_t r, int32_t g, int32_t b) {
  setAdjust<4>(n, uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF));
}
void spHsl(int32_t n, int32_t h, int32_t s, int32_t l) {
  // Hue is shifted up 16 bits without a mask. The multiply and mask put saturation's low byte in
  // bits 8 to 15, and lightness fills bits 0 to 7, so h 30, s 2, l 5 gives 0x1E0205.
  setAdjust<5>(n, uint32_t(h) << 16 | ((uint32_t(s) * 256u) & 0xFFFF) | uint32_t(l & 0xFF));
}
void spBlur(int32_t n, int32_t rx, int32_t ry) {
  // Both radii share one word: x in the high 16 bits and y in the low 16.
  setAdjust<6>(n, uint32_t(rx) << 16 | (uint32_t(ry) & 0xFFFF));
}
void spMosaic(int32_t n, int32_t w, int32_t h) {
  // Width goes in the high 16 bits and height in the low 16.
  setAdjust<7>(n, uint32_t(w) << 16 | (uint32_t(h) & 0xFFFF));
}

void spSv(int32_t n, std::string_view file, int32_t format, int32_t bits, int32_t level,
          int32_t option) {
  SpriteImage* slot = readable(n);
  if (slot == nullptr) return;
  // Only a kept decoded image can be saved: render targets and placeholders keep none.
  if (!slot->pixels) {
    reportNumbered(n, u8" 画像が読み込まれていません");
    return;
  }
  checkSaveArguments(format, bits, level, option);
  // The encoder is given a fresh 32-bit copy of the kept pixels, width times height times 4 bytes,
  // not the sprite's own image.
  ImagePtr copy = makeImage(slot->pixels->width, slot->pixels->height, 32);
  if (!copy) return;
  std::memcpy(copy->pixels, slot->pixels->pixels, size_t(copy->width) * size_t(copy->height) * 4);
  saveImage(loosePath(file), copy.get(), format, bits, level, option);
}

double highRes(const SpriteImage& slot) {
  // Only variant 2 slots are measured against the high-res scale, and all others use 1.
  return slot.resolutionVariant == 2 ? spriteScreen().highResScale() : 1.0;
}

int design(int value, const SpriteImage& slot) {
  double k = highRes(slot);
  // This converts a pixel count back to design units: with a scale of 2, 301 becomes
  // lround(150.5), which is 151.
  return k == 1.0 ? value : static_cast<int>(std::lround(value / k));
}

void spExist(int32_t n, OutInt& out) {
  Sprite* s = checked(n);
  if (s == nullptr) return;
  SpriteImage* slot = s->currentSlot();
  if (slot == nullptr || !slot->hasImage()) {
    out = 0;
  } else {
    // The result is 2 for a shown image, 1 while commitFirst is set or a deletion is waiting, and
    // 0 for no image.
    out = (s->commitFirst || (s->pending & kPendingDelete)) ? 1 : 2;
  }
}

template <class F>
void get(int32_t n, F&& read) {
  // The lambda receives the sprite and its shown slot. When the check fails, the outputs stay
  // unchanged.
  if (SpriteImage* slot = readable(n)) read(*spriteAt(n), *slot);
}

void spGa(int32_t n, OutInt& out) {
  get(n, [&](Sprite&, SpriteImage& s) { out = s.p.alpha; });
}
void spGl(int32_t n, OutInt& out) {
  get(n, [&](Sprite&, SpriteImage& s) { out = s.p.cell; });
}
void spGcl(int32_t n, OutInt& out) {
  get(n, [&](Sprite&, SpriteImage& s) { out = s.cellLayout; });
}
void spGn(int32_t n, OutText& out) {
  get(n, [&](Sprite& sp, SpriteImage&) { out = sp.fileName; });
}
void spGm(int32_t n, OutText& out) {
  get(n, [&](Sprite& sp, SpriteImage&) { out = sp.maskName; });
}
void spGo(int32_t n, OutInt& out) {
  get(n, [&](Sprite& sp, SpriteImage&) { out = sp.priority; });
}

// The size a file's header gives, with the first part of a layered name.
bool headerSize(std::string_view name, int& w, int& h) {
  // Everything from the first '?' on is dropped, and a name without one is used whole.
  size_t q = name.find('?');
  std::string first(name.substr(0, q));
  Result<Bytes> bytes = loadResource(first);
  if (!bytes) return false;
  int bits = 0;
  w = h = 0;
  loadHeader(bytes->data(), bytes->size(), &w, &h, &bits);
  // A failed load, or a header that gives a zero size, returns false.
  return w > 0 && h > 0;
}

void spGsz(int32_t n, OutInt& w, OutInt& h) {
  get(n, [&](Sprite& sp, SpriteImage& s) {
    // A placeholder has no image size yet. Its size comes from the clip when both the clip's width
    // and height are set, and otherwise from the file header. If both fail, the outputs keep their
    // old values.
    if (s.placeholder && !s.isTarget()) {
      int fw = 0, fh = 0;
      if (sp.clip[2] != 0 && sp.clip[3] != 0) {
        w = sp.clip[2];
        h = sp.clip[3];
      } else if (headerSize(sp.fileName, fw, fh)) {
        w = fw;
        h = fh;
      }
      return;
    }
    w = design(s.imageWidth, s);
    h = design(s.imageHeight, s);
  });
}
void spGiwh(int32_t n, OutInt& w, OutInt& h) {
  get(n, [&](Sprite& sp, SpriteImage& s) {
    // A canvas sprite keeps the size the script gave.
    bool canvas = (sp.sourceKind & kSourceCanvas) != 0 || s.isTarget();
    // The canvas size is returned as given, while file sizes are converted to design units.
    w = canvas ? s.fileWidth : design(s.fileWidth, s);
    h = canvas ? s.fileHeight : design(s.fileHeight, s);
  });
}
void spGixy(int32_t n, OutInt& x, OutInt& y) {
  get(n, [&](Sprite&, SpriteImage& s) {
    x = design(s.layerLeft, s);
    y = design(s.layerTop, s);
  });
}
void spGwh(int32_t n, OutInt& w, OutInt& h) {
  get(n, [&](Sprite&, SpriteImage& s) {
    w = static_cast<int32_t>(std::lround(s.p.scaleX * 100.0));
    h = static_cast<int32_t>(std::lround(s.p.scaleY * 100.0));
  });
}
void spGxy(int32_t n, int32_t px, int32_t py, OutInt& x, OutInt& y) {
  get(n, [&](Sprite&, SpriteImage& s) {
    int64_t iw = design(s.imageWidth, s), ih = design(s.imageHeight, s);
    // Anchor units are half the image size, so point px maps to the truncated x plus (px - anchor)
    // times half the width. With x 100.7, anchor 1, px 2 and width 64, the result is 100 + 32 =
    // 132. Half sizes use integer division.
    x = truncated(double(truncated(s.p.x)) + double(int64_t(px) - s.p.anchorX) * double(iw / 2));
    y = truncated(double(truncated(s.p.y)) + double(int64_t(py) - s.p.anchorY) * double(ih / 2));
  });
}

void imgGixy(std::string_view folder, std::string_view file, OutInt& left, OutInt& top) {
  // Folder and file are joined with no separator added. A failed load returns with no report and
  // leaves the outputs untouched.
  std::string name = std::string(folder) + std::string(file);
  Result<Bytes> bytes = loadResource(name);
  if (!bytes) return;
  int l = 0, t = 0, mode = 0;
  int found = loadTags(bytes->data(), bytes->size(), &l, &t, &mode);
  if (!found) {
    core::errorc(name + platform::engineText(u8" タグの読み込みに失敗しました"), 1);
    return;
  }
  left = l;
  top = t;
}

void existStretch(std::string_view name, OutInt& out) {
  out = isNamedTransition(name) ? 1 : 0;
}

// Each row pairs a script name with its function through command<>.
constexpr CommandRow kSpriteCommands[] = {
    command<sp>("sp"),
    command<spCut>("sp_cut"),
    command<spMask>("sp_mask"),
    command<spSt>("sp_st"),
    command<spg>("spg"),
    command<spReload>("sp_reload"),
    command<spD>("sp_d"),
    command<spDx>("sp_dx"),
    command<spRef>("sp_ref"),
    command<spX>("sp_x"),
    command<spY>("sp_y"),
    command<spXy>("sp_xy"),
    command<spW>("sp_w"),
    command<spH>("sp_h"),
    command<spWh>("sp_wh"),
    command<spRx>("sp_rx"),
    command<spRy>("sp_ry"),
    command<spRz>("sp_rz"),
    command<spRxyz>("sp_rxyz"),
    command<spCxy>("sp_cxy"),
    command<spA>("sp_a"),
    command<spB>("sp_b"),
    command<spC>("sp_c"),
    command<spL>("sp_l"),
    command<spO>("sp_o"),
    command<spOx>("sp_ox"),
    command<spG>("sp_g"),
    command<spNeg>("sp_neg"),
    command<spGray>("sp_gray"),
    command<spRot>("sp_rot"),
    command<spBc>("sp_bc"),
    command<spColor>("sp_color"),
    command<spHsl>("sp_hsl"),
    command<spBlur>("sp_blur"),
    command<spMosaic>("sp_mosaic"),
    command<spSv>("sp_sv"),
    command<spExist>("sp_exist"),
    command<spGa>("sp_ga"),
    command<spGl>("sp_gl"),
    command<spGcl>("sp_gcl"),
    command<spGn>("sp_gn"),
    command<spGm>("sp_gm"),
    command<spGo>("sp_go"),
    command<spGsz>("sp_gsz"),
    command<spGiwh>("sp_giwh"),
    command<spGixy>("sp_gixy"),
    command<spGwh>("sp_gwh"),
    command<spGxy>("sp_gxy"),
    command<imgGixy>("img_gixy"),
    command<existStretch>("existStretch"),
};

}  // namespace

// The span views a static table, so it stays valid for the whole program.
std::span<const CommandRow> spriteCommands() {
  return kSpriteCommands;
}

}  // namespace tsumugi::graphics
