#include "graphics/wipes.h"

#include <algorithm>

#include "graphics/easing.h"
#include "graphics/effect_names.h"
#include "resources/hashes.h"

namespace tsumugi::graphics {
namespace {

enum class Family {
  Direction,
  Iris,
  Slide,
  Scroll,
  Shutter,
  Curtain,
  Square,
  FadeSlide,
  FadeScroll
};

// A wipe read from its name: the family, In or Out, and the direction of motion (mx: -1 left,
// +1 right; my: -1 up, +1 down), or a split at the middle (UpDown, LeftRight).
struct WipeKind {
  Family family = Family::Direction;
  bool in = false;
  int mx = 0;
  int my = 0;
  bool splitRows = false;     // UpDown
  bool splitColumns = false;  // LeftRight
};

bool takePrefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

WipeKind kindOf(std::string_view name) {
  WipeKind k;
  constexpr std::pair<std::string_view, Family> kFamilies[] = {
      {"Direction", Family::Direction}, {"Iris", Family::Iris},
      {"FadeSlide", Family::FadeSlide}, {"FadeScroll", Family::FadeScroll},
      {"Slide", Family::Slide},         {"Scroll", Family::Scroll},
      {"Shutter", Family::Shutter},     {"Curtain", Family::Curtain},
      {"Square", Family::Square},
  };
  for (auto [prefix, family] : kFamilies) {
    if (takePrefix(name, prefix)) {
      k.family = family;
      break;
    }
  }
  if (takePrefix(name, "In")) {
    k.in = true;
  } else {
    takePrefix(name, "Out");
  }
  if (name == "UpDown") {
    k.splitRows = true;
  } else if (name == "LeftRight") {
    k.splitColumns = true;
  } else {
    if (takePrefix(name, "Left")) k.mx = -1;
    if (takePrefix(name, "Right")) k.mx = 1;
    if (takePrefix(name, "Up")) k.my = -1;
    if (takePrefix(name, "Down")) k.my = 1;
  }
  return k;
}

// The easing arithmetic of one frame.
struct Clock {
  int elapsed;
  int duration;
  int easing;
  // Distance covered of a range, and what is left of it. Covers keep the old scene in what is
  // left; the mirrored easing on the time left gives the same up to rounding, and R - p(R)
  // keeps a cover's edge exactly where the matching reveal's would be.
  int p(int range) const { return ease(range, elapsed, duration, easing); }
  int rest(int range) const { return range - p(range); }
  // The mirrored easing on the time left (the alpha of a scene leaving).
  int left(int range) const { return ease(range, duration - elapsed, duration, -easing); }
  float covered(int range) const {
    return static_cast<float>(easeFloat(range, elapsed, duration, easing));
  }
  float remaining(int range) const {
    return static_cast<float>(easeFloat(range, duration - elapsed, duration, -easing));
  }
};

Rect rect(int left, int top, int right, int bottom) {
  return Rect{left, top, right, bottom};
}

void addCopy(WipePass& pass, const Rect& from, const Rect& to) {
  if (from.width() > 0 && from.height() > 0) pass.copies.push_back({from, to});
}

void addSame(WipePass& pass, const Rect& r) {
  addCopy(pass, r, r);
}

// A reveal shows the new scene over the old; a cover keeps the old over the new.
WipeFrame reveal() {
  WipeFrame f;
  f.base = 0;
  f.passes.push_back({1, {}, {}});
  return f;
}
WipeFrame cover() {
  WipeFrame f;
  f.base = 1;
  f.passes.push_back({0, {}, {}});
  return f;
}

// Rows of one scene from a side: row y (counted from the top, or from the bottom) holds
// columns(y) columns from the left or the right side. Rows of equal width go as one rectangle.
template <class Columns>
void rowsFromSide(WipePass& pass, int w, int h, Columns columns, bool fromRight, bool fromBottom) {
  int y = 0;
  while (y < h) {
    int n = std::clamp(columns(y), 0, w);
    int end = y + 1;
    while (end < h && std::clamp(columns(end), 0, w) == n) ++end;
    if (n > 0) {
      int left = fromRight ? w - n : 0;
      int top = fromBottom ? h - end : y;
      addSame(pass, rect(left, top, left + n, top + (end - y)));
    }
    y = end;
  }
}

// The width of row y of a right triangle with legs P across and Q along: min(W, P - P * y / Q)
// for y < Q, else none.
int triangleRow(int y, int w, int across, int along) {
  if (across <= 0 || along <= 0 || y >= along) return 0;
  return static_cast<int>(
      std::min<long long>(w, across - static_cast<long long>(across) * y / along));
}

// Twenty bands across the scene from the edge the wipe starts at; band k shows lines[k] lines
// from its leading edge, at most its size. The lines beyond twenty whole bands belong to the
// last band, which opens in proportion, so every line is shown by the end.
WipeFrame curtainOrShutter(const WipeKind& k, int w, int h, const Clock& c) {
  WipeFrame f = reveal();
  bool vertical = k.mx == 0;                      // bands of rows
  bool fromEnd = vertical ? k.my < 0 : k.mx < 0;  // Up and Left start at the far edge
  int extent = vertical ? h : w;
  int band = extent / 20;
  auto place = [&](int start, int shown) {
    if (shown <= 0) return;
    int a = fromEnd ? extent - start - shown : start;
    addSame(f.passes[0], vertical ? rect(0, a, w, a + shown) : rect(a, 0, a + shown, h));
  };
  if (band == 0) {
    // A scene thinner than twenty lines is one band.
    place(0, std::clamp(c.p(extent), 0, extent));
    return f;
  }
  for (int i = 0; i < 20; ++i) {
    int lines =
        k.family == Family::Shutter
            ? c.p(band)
            : c.p(2 * band) - static_cast<int>(static_cast<long long>(i) * band * band / extent);
    int shown = std::min(lines, band);
    int size = i == 19 ? extent - 19 * band : band;
    if (size != band && shown > 0) {
      shown = static_cast<int>(static_cast<long long>(shown) * size / band);
    }
    place(i * band, shown);
  }
  return f;
}

WipeFrame direction(const WipeKind& k, int w, int h, const Clock& c) {
  if (k.mx != 0 && k.my != 0) {
    if (k.my > 0) {
      // Down variants: a triangle of the new scene from the top corner opposite the name.
      WipeFrame f = reveal();
      int across = c.p(2 * w), along = c.p(2 * h);
      rowsFromSide(
          f.passes[0], w, h, [&](int y) { return triangleRow(y, w, across, along); }, k.mx < 0,
          false);
      return f;
    }
    // Up variants: the triangle grows from the bottom corner opposite the name; drawn as a
    // cover, the old scene keeps the rest of each row, on the named side.
    WipeFrame f = cover();
    int across = c.p(2 * w), along = c.p(2 * h);
    rowsFromSide(
        f.passes[0], w, h, [&](int y) { return w - triangleRow(y, w, across, along); }, k.mx > 0,
        true);
    return f;
  }
  WipeFrame f = reveal();
  WipePass& pass = f.passes[0];
  if (k.my > 0) addSame(pass, rect(0, 0, w, c.p(h)));
  if (k.my < 0) addSame(pass, rect(0, h - c.p(h), w, h));
  if (k.mx > 0) addSame(pass, rect(0, 0, c.p(w), h));
  if (k.mx < 0) addSame(pass, rect(w - c.p(w), 0, w, h));
  return f;
}

WipeFrame iris(const WipeKind& k, int w, int h, const Clock& c) {
  if (k.splitRows || k.splitColumns) {
    if (!k.in) {
      WipeFrame f = reveal();
      if (k.splitColumns) {
        int pw = c.p(w);
        addSame(f.passes[0], rect((w - pw) / 2, 0, (w - pw) / 2 + pw, h));
      } else {
        int ph = c.p(h);
        addSame(f.passes[0], rect(0, (h - ph) / 2, w, (h - ph) / 2 + ph));
      }
      return f;
    }
    // This pair keeps the easing index unmirrored on the time left.
    WipeFrame f = cover();
    if (k.splitColumns) {
      int ow = ease(w, c.duration - c.elapsed, c.duration, c.easing);
      addSame(f.passes[0], rect((w - ow) / 2, 0, (w - ow) / 2 + ow, h));
    } else {
      int oh = ease(h, c.duration - c.elapsed, c.duration, c.easing);
      addSame(f.passes[0], rect(0, (h - oh) / 2, w, (h - oh) / 2 + oh));
    }
    return f;
  }
  if (k.in) {
    // A rectangle of the new scene growing from the corner opposite the name.
    WipeFrame f = reveal();
    int pw = c.p(w), ph = c.p(h);
    int left = k.mx < 0 ? w - pw : 0, top = k.my < 0 ? h - ph : 0;
    addSame(f.passes[0], rect(left, top, left + pw, top + ph));
    return f;
  }
  // The old scene shrinking into the named corner.
  WipeFrame f = cover();
  int ow = c.rest(w), oh = c.rest(h);
  int left = k.mx > 0 ? w - ow : 0, top = k.my > 0 ? h - oh : 0;
  addSame(f.passes[0], rect(left, top, left + ow, top + oh));
  return f;
}

// One axis of a slide: the source span [from, from + n) of a scene of `size` shown at `to`.
struct Span {
  int from, to, n;
};

WipeFrame slide(const WipeKind& k, int w, int h, const Clock& c) {
  if (k.splitRows || k.splitColumns) {
    int half = k.splitRows ? h / 2 : w / 2;
    int full = k.splitRows ? h : w;
    int q = c.p(half);
    auto place = [&](WipePass& pass, Span a, Span b) {
      for (Span s : {a, b}) {
        if (k.splitRows) {
          addCopy(pass, rect(0, s.from, w, s.from + s.n), rect(0, s.to, w, s.to + s.n));
        } else {
          addCopy(pass, rect(s.from, 0, s.from + s.n, h), rect(s.to, 0, s.to + s.n, h));
        }
      }
    };
    if (k.in) {
      WipeFrame f = reveal();
      place(f.passes[0], {half - q, 0, q}, {half, full - q, q});
      return f;
    }
    WipeFrame f = cover();
    place(f.passes[0], {q, 0, half - q}, {half, half + q, full - q - half});
    return f;
  }
  // The span of each axis: an axis without motion is copied whole.
  auto axis = [&](int motion, int size, bool in) -> Span {
    if (motion == 0) return {0, 0, size};
    if (in) {
      int n = c.p(size);
      return motion > 0 ? Span{size - n, 0, n} : Span{0, size - n, n};
    }
    int n = c.rest(size);
    return motion > 0 ? Span{0, size - n, n} : Span{size - n, 0, n};
  };
  WipeFrame f = k.in ? reveal() : cover();
  Span x = axis(k.mx, w, k.in), y = axis(k.my, h, k.in);
  addCopy(f.passes[0], rect(x.from, y.from, x.from + x.n, y.from + y.n),
          rect(x.to, y.to, x.to + x.n, y.to + y.n));
  return f;
}

WipeFrame scroll(const WipeKind& k, int w, int h, const Clock& c) {
  WipeFrame f;
  f.base = -1;
  f.passes.push_back({0, {}, {}});
  f.passes.push_back({1, {}, {}});
  WipePass& old = f.passes[0];
  WipePass& fresh = f.passes[1];
  if (k.my != 0) {
    int p = c.p(h);
    if (k.my > 0) {
      addCopy(old, rect(0, 0, w, h - p), rect(0, p, w, h));
      addCopy(fresh, rect(0, h - p, w, h), rect(0, 0, w, p));
    } else {
      addCopy(old, rect(0, p, w, h), rect(0, 0, w, h - p));
      addCopy(fresh, rect(0, 0, w, p), rect(0, h - p, w, h));
    }
  } else {
    int p = c.p(w);
    if (k.mx > 0) {
      addCopy(old, rect(0, 0, w - p, h), rect(p, 0, w, h));
      addCopy(fresh, rect(w - p, 0, w, h), rect(0, 0, p, h));
    } else {
      addCopy(old, rect(p, 0, w, h), rect(0, 0, w - p, h));
      addCopy(fresh, rect(0, 0, p, h), rect(w - p, 0, w, h));
    }
  }
  return f;
}

WipeFrame square(const WipeKind& k, int w, int h, const Clock& c) {
  if (!k.in) {
    WipeFrame f = reveal();
    int pw = c.p(w), ph = c.p(h);
    addSame(f.passes[0], rect((w - pw) / 2, (h - ph) / 2, (w - pw) / 2 + pw, (h - ph) / 2 + ph));
    return f;
  }
  WipeFrame f = cover();
  int ow = c.rest(w), oh = c.rest(h);
  addSame(f.passes[0], rect((w - ow) / 2, (h - oh) / 2, (w - ow) / 2 + ow, (h - oh) / 2 + oh));
  return f;
}

WipeFrame fadeSlide(const WipeKind& k, int w, int h, const Clock& c) {
  WipeFrame f;
  if (k.in) {
    // The new scene enters over the still old one, shifted by the distance it has left.
    f.base = 0;
    WipeQuad q{-k.mx * c.remaining(w), -k.my * c.remaining(h), c.p(255)};
    f.passes.push_back({1, {}, {q}});
  } else {
    // The old scene leaves the still new one, shifted by the distance it has covered.
    f.base = 1;
    WipeQuad q{k.mx * c.covered(w), k.my * c.covered(h), c.left(255)};
    f.passes.push_back({0, {}, {q}});
  }
  return f;
}

WipeFrame fadeScroll(const WipeKind& k, int w, int h, const Clock& c) {
  int a = c.p(255);
  float dx = k.mx * c.covered(w), dy = k.my * c.covered(h);
  WipeFrame f;
  f.base = -1;
  f.passes.push_back({0, {}, {WipeQuad{0, 0, 255}, WipeQuad{dx, dy, 255 - a}}});
  f.passes.push_back({1, {}, {WipeQuad{dx - k.mx * w, dy - k.my * h, a}}});
  return f;
}

}  // namespace

int wipeNumber(std::string_view name) {
  uint32_t key = crc32_hash(name);
  auto names = namedTransitions();
  for (size_t i = 0; i < names.size(); ++i) {
    if (crc32_hash(names[i]) == key) return static_cast<int>(i);
  }
  return -1;
}

WipeFrame wipeFrame(int number, int width, int height, int elapsed, int duration, int easing) {
  auto names = namedTransitions();
  if (number < 0 || static_cast<size_t>(number) >= names.size() || width <= 0 || height <= 0) {
    return reveal();
  }
  WipeKind k = kindOf(names[static_cast<size_t>(number)]);
  duration = std::max(duration, 1);
  Clock c{std::clamp(elapsed, 0, duration), duration, easing};
  switch (k.family) {
    case Family::Direction:
      return direction(k, width, height, c);
    case Family::Iris:
      return iris(k, width, height, c);
    case Family::Slide:
      return slide(k, width, height, c);
    case Family::Scroll:
      return scroll(k, width, height, c);
    case Family::Shutter:
    case Family::Curtain:
      return curtainOrShutter(k, width, height, c);
    case Family::Square:
      return square(k, width, height, c);
    case Family::FadeSlide:
      return fadeSlide(k, width, height, c);
    case Family::FadeScroll:
      return fadeScroll(k, width, height, c);
  }
  return reveal();
}

}  // namespace tsumugi::graphics
