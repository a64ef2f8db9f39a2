// Transitions end to end: a game of two full-screen scenes runs every effect kind and every
// named wipe with linear easing, headless under the fixed clock, and the scripted input snaps
// the window at a quarter, a half and three quarters of each. Each snap is checked against the
// picture a CPU reference here computes from the wipe's geometry: regions exactly, with one
// line of latitude at a moving edge, blends within 2 per channel. Then the loop itself:
// durations 0 and 1, kind 0's full wait, cancelling by click, key and wheel (and not with
// EffectCancel 0), and the reports of an unknown wipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "graphics/easing.h"
#include "graphics/effect_names.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int W = 160, H = 90;
constexpr int kDuration = 600;
constexpr int kSlot = 1000;  // each effect starts at a multiple of this (clock milliseconds)

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb oldScene(int x, int y) {
  return {double((x * 7) & 255), double((y * 11) & 255), 40};
}
Rgb newScene(int x, int y) {
  return {double((x * 5 + 100) & 255), double((y * 13 + 50) & 255), 220};
}
int ruleValue(int x, int) {
  return x * 255 / (W - 1);
}
Rgb mix(Rgb over, Rgb under, double a) {
  return {over.r * a + under.r * (1 - a), over.g * a + under.g * (1 - a),
          over.b * a + under.b * (1 - a)};
}

graphics::Rgba8Image picture(const std::function<Rgb(int, int)>& at) {
  graphics::Rgba8Image image;
  image.width = W;
  image.height = H;
  image.pixels.resize(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      Rgb c = at(x, y);
      uint8_t* p = &image.pixels[(size_t(y) * W + x) * 4];
      p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
    }
  }
  return image;
}

struct Case {
  int kind;
  std::string name;  // wipe name or rule file
  int vague;
  int easing = 0;
};

// The linear easing written out (the other curves from the easing table): the distance covered
// of a range, what is left of it, and the same unrounded.
struct Time {
  int e, d;
  int easing = 0;
  int p(int range) const { return easing ? graphics::ease(range, e, d, easing) : range * e / d; }
  int left(int range) const { return range * (d - e) / d; }
  double covered(double range) const { return range * e / d; }
  double remaining(double range) const { return range * (d - e) / d; }
};

bool inRect(int x, int y, int l, int t, int r, int b) {
  return x >= l && x < r && y >= t && y < b;
}

// The scene a shifted quad shows at a pixel: the texel whose centre is nearest, if any.
bool shifted(int x, int y, double dx, double dy, int& sx, int& sy) {
  sx = int(std::floor(x - dx + 0.5));
  sy = int(std::floor(y - dy + 0.5));
  return sx >= 0 && sy >= 0 && sx < W && sy < H;
}

struct Dir {
  int mx = 0, my = 0;
  bool splitRows = false, splitColumns = false;
};

Dir directionOf(std::string_view s) {
  Dir d;
  if (s.ends_with("UpDown")) {
    d.splitRows = true;
    return d;
  }
  if (s.ends_with("LeftRight")) {
    d.splitColumns = true;
    return d;
  }
  if (s.ends_with("Up")) d.my = -1;
  if (s.ends_with("Down")) d.my = 1;
  if (s.find("Left") != std::string_view::npos) d.mx = -1;
  if (s.find("Right") != std::string_view::npos) d.mx = 1;
  return d;
}

// What the window shows at a pixel: a scene read at an offset (the pixel minus (ox, oy)), or a
// blended colour.
struct Sample {
  int scene = 0;
  int ox = 0, oy = 0;
  bool blended = false;
  Rgb colour;
};
Sample scene(int s, int ox = 0, int oy = 0) {
  return {s, ox, oy, false, {}};
}
Sample blend(Rgb c) {
  return {0, 0, 0, true, c};
}
// The colour a sample gives at a pixel; false outside the scene.
bool colourAt(const Sample& s, int x, int y, Rgb& out) {
  if (s.blended) {
    out = s.colour;
    return true;
  }
  int sx = x - s.ox, sy = y - s.oy;
  if (sx < 0 || sy < 0 || sx >= W || sy >= H) return false;
  out = s.scene == 0 ? oldScene(sx, sy) : newScene(sx, sy);
  return true;
}

// Which part of which scene a named wipe shows at (x, y): the geometry of each family.
Sample namedWipe(const std::string& name, int x, int y, const Time& t) {
  Dir d = directionOf(name);
  auto is = [&](std::string_view prefix) { return name.starts_with(prefix); };
  const Sample o = scene(0), n = scene(1);
  if (is("Direction")) {
    if (d.mx != 0 && d.my != 0) {
      // A triangle with legs p(2W), p(2H) from the corner opposite the name.
      int across = t.p(2 * W), along = t.p(2 * H);
      int row = d.my > 0 ? y : H - 1 - y;
      int col = d.mx > 0 ? x : W - 1 - x;
      bool inside = across > 0 && along > 0 && row < along &&
                    col < std::min(W, across - across * row / along);
      return inside ? n : o;
    }
    if (d.my > 0) return y < t.p(H) ? n : o;
    if (d.my < 0) return y >= H - t.p(H) ? n : o;
    if (d.mx > 0) return x < t.p(W) ? n : o;
    return x >= W - t.p(W) ? n : o;
  }
  if (is("Curtain") || is("Shutter")) {
    bool rows = d.mx == 0;
    int extent = rows ? H : W, band = extent / 20;
    int pos = rows ? (d.my > 0 ? y : H - 1 - y) : (d.mx > 0 ? x : W - 1 - x);
    int k = std::min(pos / band, 19);
    int size = k == 19 ? extent - 19 * band : band;
    int r = is("Shutter") ? t.p(band) : t.p(2 * band) - k * band * band / extent;
    int shown = std::min(r, band);
    if (shown > 0) shown = shown * size / band;  // the last band takes the lines beyond 20
    return pos - k * band < shown ? n : o;
  }
  if (is("IrisIn") || is("IrisOut")) {
    bool in = is("IrisIn");
    if (d.splitColumns || d.splitRows) {
      int extent = d.splitColumns ? W : H, pos = d.splitColumns ? x : y;
      int size = in ? t.left(extent) : t.p(extent);
      bool inside = pos >= (extent - size) / 2 && pos < (extent - size) / 2 + size;
      return in ? (inside ? o : n) : (inside ? n : o);
    }
    int pw = t.p(W), ph = t.p(H);
    if (in) {
      int l = d.mx < 0 ? W - pw : 0, tp = d.my < 0 ? H - ph : 0;
      return inRect(x, y, l, tp, l + pw, tp + ph) ? n : o;
    }
    int l = d.mx > 0 ? pw : 0, tp = d.my > 0 ? ph : 0;
    return inRect(x, y, l, tp, l + W - pw, tp + H - ph) ? o : n;
  }
  if (is("SlideIn") || is("SlideOut")) {
    bool in = is("SlideIn");
    if (d.splitRows || d.splitColumns) {
      int full = d.splitRows ? H : W, half = full / 2, q = t.p(half);
      int pos = d.splitRows ? y : x;
      auto along = [&](int s, int offset) {
        return d.splitRows ? scene(s, 0, offset) : scene(s, offset, 0);
      };
      if (in) {
        if (pos < q) return along(1, q - half);
        if (pos >= full - q) return along(1, full - q - half);
        return o;
      }
      if (pos < half - q) return along(0, -q);
      if (pos >= half + q) return along(0, q);
      return n;
    }
    // The moving scene's offset: in, it enters from the opposite edge; out, it leaves.
    int ox = d.mx * (in ? t.p(W) - W : t.p(W)), oy = d.my * (in ? t.p(H) - H : t.p(H));
    int sx = x - ox, sy = y - oy;
    bool inside = sx >= 0 && sy >= 0 && sx < W && sy < H;
    if (in) return inside ? scene(1, ox, oy) : o;
    return inside ? scene(0, ox, oy) : n;
  }
  if (is("Scroll")) {
    int ox = d.mx * t.p(W), oy = d.my * t.p(H);
    int sx = x - ox, sy = y - oy;
    if (sx >= 0 && sy >= 0 && sx < W && sy < H) return scene(0, ox, oy);
    return scene(1, ox - d.mx * W, oy - d.my * H);
  }
  if (is("Square")) {
    if (name == "SquareOut") {
      int pw = t.p(W), ph = t.p(H);
      return inRect(x, y, (W - pw) / 2, (H - ph) / 2, (W - pw) / 2 + pw, (H - ph) / 2 + ph) ? n : o;
    }
    int ow = W - t.p(W), oh = H - t.p(H);
    return inRect(x, y, (W - ow) / 2, (H - oh) / 2, (W - ow) / 2 + ow, (H - oh) / 2 + oh) ? o : n;
  }
  int sx = 0, sy = 0;
  const Rgb oc = oldScene(x, y), nc = newScene(x, y);
  if (is("FadeSlideIn")) {
    double a = t.p(255) / 255.0;
    if (!shifted(x, y, -d.mx * t.remaining(W), -d.my * t.remaining(H), sx, sy)) return o;
    return blend(mix(newScene(sx, sy), oc, a));
  }
  if (is("FadeSlideOut")) {
    double a = t.left(255) / 255.0;
    if (!shifted(x, y, d.mx * t.covered(W), d.my * t.covered(H), sx, sy)) return n;
    return blend(mix(oldScene(sx, sy), nc, a));
  }
  // FadeScroll: the old scene, the old scene moving away fading out, the new one following.
  int a = t.p(255);
  double dx = d.mx * t.covered(W), dy = d.my * t.covered(H);
  Rgb c = oc;
  if (shifted(x, y, dx, dy, sx, sy)) c = mix(oldScene(sx, sy), c, (255 - a) / 255.0);
  if (shifted(x, y, dx - d.mx * W, dy - d.my * H, sx, sy)) c = mix(newScene(sx, sy), c, a / 255.0);
  return blend(c);
}

Sample expected(const Case& c, int x, int y, const Time& t, bool reduceMotion) {
  const Rgb o = oldScene(x, y), n = newScene(x, y);
  if (reduceMotion && c.kind >= 2) return blend(mix(n, o, t.p(255) / 255.0));
  switch (c.kind) {
    case 0:
      return scene(0);
    case 1:
      return blend(mix(n, o, t.p(255) / 255.0));
    case 2:
      return namedWipe(c.name, x, y, t);
    case 3: {
      if (c.name != "image/rule.png") return blend(mix(n, o, t.p(255) / 255.0));  // a fade instead
      int v = std::max(1, c.vague - 1);
      double threshold = (v + 255) * double(t.e) / t.d / 255.0;
      double a = std::clamp((threshold - ruleValue(x, y) / 255.0) * 255.0 / v, 0.0, 1.0);
      return blend(mix(n, o, a));
    }
    default: {
      int v = std::max(1, c.vague - 1), half = t.d / 2;
      bool first = t.e * 2 < t.d;
      double b = (first ? v * double(t.e) / half : v * double(t.d - t.e) / half) + 1;
      auto pick = [&](int p, int size) {
        double k = std::floor((p + 0.5) / b);
        return std::min(int(std::floor((k + 0.5) * b)), size - 1);
      };
      return scene(first ? 0 : 1, x - pick(x, W), y - pick(y, H));
    }
  }
}

// Pixels of the snap that differ from the reference by more than 2 in a channel, where no
// neighbour's sample, read at the pixel, matches either (one line of latitude at an edge).
int mismatches(const graphics::Rgba8Image& snap, const std::function<Sample(int, int)>& ref) {
  if (snap.width != W || snap.height != H) return W * H;
  int bad = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &snap.pixels[(size_t(y) * W + x) * 4];
      auto matches = [&](int nx, int ny) {
        if (nx < 0 || ny < 0 || nx >= W || ny >= H) return false;
        Rgb c;
        if (!colourAt(ref(nx, ny), x, y, c)) return false;
        return std::abs(p[0] - c.r) <= 2.5 && std::abs(p[1] - c.g) <= 2.5 &&
               std::abs(p[2] - c.b) <= 2.5;
      };
      if (matches(x, y) || matches(x - 1, y) || matches(x + 1, y) || matches(x, y - 1) ||
          matches(x, y + 1)) {
        continue;
      }
      ++bad;
    }
  }
  return bad;
}

// The elapsed time of the frame on screen when a snap at `q` ms into an effect is taken: the
// loop draws a frame each pass, and the fixed clock moves 17, 17, 16 ms a frame from a phase
// the test does not know, so each of the three phases is tried.
int shownElapsed(int phase, int q) {
  int e = 0;
  for (int j = 0;; ++j) {
    int next = e + ((phase + j) % 3 == 2 ? 16 : 17);
    if (next >= q) return e;
    e = next;
  }
}

void packGame(const ScratchDir& dir, const std::string& script) {
  fs::path source = dir / "src";
  fs::create_directories(source / "script");
  fs::create_directories(source / "arc0" / "image");
  writeText(source / "script" / "0.txt", script);
  ASSERT_TRUE(testing::writePng(source / "arc0" / "image" / "old.png", picture(oldScene)).ok());
  ASSERT_TRUE(testing::writePng(source / "arc0" / "image" / "new.png", picture(newScene)).ok());
  ASSERT_TRUE(testing::writePng(source / "arc0" / "image" / "rule.png", picture([](int x, int y) {
                                  double v = ruleValue(x, y);
                                  return Rgb{v, v, v};
                                }))
                  .ok());
  fs::path game = dir / "game";
  fs::create_directories(game);
  RunResult s = runProgram(
      toolBinary(), {"pack-scripts", "--title", "Test", "-o", game.string(), source.string()});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  RunResult a = runProgram(
      toolBinary(), {"pack", "-o", (game / "arc0.dat").string(), (source / "arc0").string()});
  ASSERT_EQ(a.exitCode, 0) << a.err;
}

RunResult runGame(const ScratchDir& dir, const std::string& input) {
  writeText(dir / "in.txt", input);
  return runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--title", "Test", "--input", (dir / "in.txt").string(),
       (dir / "game").string()},
      {"XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
       "HOME=" + (dir / "home").string()});
}

// Sets the old scene, prepares the new one, waits for the effect's slot and runs it.
constexpr const char* kGameHead = R"(console 1
screen 160, 90, 160, 0
int slot, t, kind, dur, ease, vague, wait, before, after, b, c, s, i
string name
for %i, 1, 10  // the messages of the new window (its first repaint) come before any effect
sleep 1
next
cal %slot = 1000
defsub run
)";
constexpr const char* kRunSub = R"(end
*run
getParam %kind, %dur, %ease, $name, %vague
sp 0, "image/old.png", 0, 0
draw
sp 0, "image/new.png", 0, 0
timeGetTime %t
cal %wait = %slot - %t
sleep %wait
timeGetTime %before
effect %kind, %dur, %ease, $name, %vague, 0
timeGetTime %after
print %after - %before, ";"
cal %slot = %slot + 1000
return
)";

// Runs the cases one after another, each snapped at a quarter, a half and three quarters of its
// time, and checks every snap against the reference; returns the printed durations.
std::vector<int> checkCases(const std::vector<Case>& cases, bool reduceMotion);

TEST(EffectRun, EveryKindAndWipeMatchesItsGeometry) {
  std::vector<Case> cases = {
      {0, "", 0},
      {1, "", 0},
      {1, "", 0, 10},  // bounce: the alpha rises, falls back and rises again
      {3, "image/rule.png", 0},
      {3, "image/rule.png", 65},
      {3, "image/missing.png", 0},  // reported, then a fade
      {4, "", 9},
      {2, "SlideInLeft", 0, 3},
      {2, "CurtainDown", 0, -12},
  };
  auto names = graphics::namedTransitions();
  ASSERT_EQ(names.size(), 74u);
  for (std::string_view name : names) cases.push_back({2, std::string(name), 0});
  checkCases(cases, false);
}

TEST(EffectRun, ReduceMotionShowsWipesDissolvesAndMosaicsAsCrossFadesOfTheSameTime) {
  const std::vector<Case> cases = {
      {2, "SlideInDown", 0},
      {2, "FadeScrollLeft", 0},
      {2, "CurtainUp", 0, 3},
      {3, "image/rule.png", 0},
      {4, "", 9},
      {1, "", 0},
  };
  std::vector<int> plain = checkCases(cases, false);
  std::vector<int> reduced = checkCases(cases, true);
  EXPECT_EQ(plain, reduced);
}

std::vector<int> durations(const std::string& out);

std::vector<int> checkCases(const std::vector<Case>& cases, bool reduceMotion) {
  ScratchDir dir;
  if (reduceMotion) {
    fs::create_directories(dir / "config" / "tsumugi");
    writeText(dir / "config" / "tsumugi" / "preferences", "ReduceMotion=1\n");
  }
  std::ostringstream script, input;
  script << kGameHead;
  const int quarters[] = {kDuration / 4, kDuration / 2, kDuration * 3 / 4};
  for (size_t i = 0; i < cases.size(); ++i) {
    script << "run " << cases[i].kind << ", " << kDuration << ", " << cases[i].easing << ", \""
           << cases[i].name << "\", " << cases[i].vague << "\n";
    for (int q : quarters) {
      input << kSlot * (i + 1) + q << " snap "
            << (dir / ("snap" + std::to_string(i) + "_" + std::to_string(q) + ".png")).string()
            << "\n";
    }
  }
  script << kRunSub;
  packGame(dir, script.str());
  RunResult r = runGame(dir, input.str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const Case& c : cases) {
    if (c.name == "image/missing.png") {
      EXPECT_NE(r.err.find("image/missing.png"), std::string::npos) << r.err;
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<graphics::Rgba8Image> snaps;
    for (int q : quarters) {
      auto snap =
          testing::readPng(dir / ("snap" + std::to_string(i) + "_" + std::to_string(q) + ".png"));
      if (!snap.ok()) {
        ADD_FAILURE() << c.name << " " << q << ": " << snap.error();
        return {};
      }
      snaps.push_back(*snap);
    }
    int best = W * H * 3;
    for (int phase = 0; phase < 3 && best > 0; ++phase) {
      int total = 0;
      for (size_t k = 0; k < snaps.size(); ++k) {
        Time t{shownElapsed(phase, quarters[k]), kDuration | 2, c.easing};
        total +=
            mismatches(snaps[k], [&](int x, int y) { return expected(c, x, y, t, reduceMotion); });
      }
      best = std::min(best, total);
    }
    EXPECT_EQ(best, 0) << "kind " << c.kind << " " << c.name << " vague " << c.vague << " easing "
                       << c.easing << (reduceMotion ? " reduced" : "");
  }
  return durations(r.out);
}

// A game that prints how long each effect took (clock milliseconds), with the effects after
// one line of set-up.
RunResult timedRun(const ScratchDir& dir, const std::string& setup,
                   const std::vector<std::string>& effects, const std::string& input,
                   const std::string& tail = "") {
  std::ostringstream script;
  script << kGameHead << setup << "\n";
  for (const std::string& e : effects) script << "run " << e << "\n";
  script << tail << kRunSub;
  packGame(dir, script.str());
  return runGame(dir, input);
}

std::vector<int> durations(const std::string& out) {
  std::vector<int> v;
  std::istringstream in(out);
  std::string item;
  while (std::getline(in, item, ';')) {
    if (!item.empty()) v.push_back(std::stoi(item));
  }
  return v;
}

TEST(EffectRun, ShortDurationsAndKindZeroKeepTheirTime) {
  ScratchDir dir;
  // Durations 0 and 1 are 2 and 3 ms: one effect frame at elapsed 0, then the committed frame.
  RunResult r =
      timedRun(dir, "", {"1, 0, 0, \"\", 0", "1, 1, 0, \"\", 0", "0, 300, 0, \"\", 0"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<int> d = durations(r.out);
  ASSERT_EQ(d.size(), 3u) << r.out;
  EXPECT_GE(d[0], 32);
  EXPECT_LE(d[0], 34);
  EXPECT_GE(d[1], 32);
  EXPECT_LE(d[1], 34);
  // Kind 0 presents plain frames for the whole time, then the committed frame.
  EXPECT_GE(d[2], 302 + 16);
  EXPECT_LE(d[2], 302 + 34);
}

TEST(EffectRun, ClickKeyAndWheelCancelOnlyWhenAllowed) {
  struct Cancel {
    std::string events;  // at 500 ms into the effect
    bool allowed;
    bool cancels;
  };
  const Cancel cases[] = {
      {"down left\n1520 up left", true, true},
      {"key down Return", true, true},
      {"key down Control", true, true},
      {"wheel -1", true, true},
      {"wheel 1", true, false},
      {"down left\n1520 up left", false, false},
      {"key down Return", false, false},
  };
  for (const Cancel& c : cases) {
    ScratchDir dir;
    RunResult r = timedRun(dir, c.allowed ? "" : "setEffectCancel 0", {"1, 3000, 0, \"\", 0"},
                           "1500 " + c.events + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> d = durations(r.out);
    ASSERT_EQ(d.size(), 1u) << r.out;
    if (c.cancels) {
      EXPECT_GE(d[0], 500) << c.events;
      EXPECT_LE(d[0], 560) << c.events;
    } else {
      EXPECT_GE(d[0], 3002) << c.events << " allowed " << c.allowed;
    }
  }
}

TEST(EffectRun, TheCancellingClickIsNotSeenByTheNextWait) {
  ScratchDir dir;
  RunResult r =
      timedRun(dir, "", {"1, 3000, 0, \"\", 0"}, "1500 down left\n1520 up left\n",
               "for %i, 1, 20\neventWait %b, %c, %s\nif(%c == 1) print \"click\"\nnext\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("click"), std::string::npos) << r.out;
}

TEST(EffectRun, AnUnknownWipeIsReportedAndTheSceneChangesAtOnce) {
  ScratchDir dir;
  fs::path after = dir / "after.png";
  RunResult r = timedRun(dir, "", {"2, 600, 0, \"NoSuchWipe\", 0"},
                         "1100 snap " + after.string() + "\n", "for %i, 1, 30\nsleep 10\nnext\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("NoSuchWipe"), std::string::npos) << r.err;
  std::vector<int> d = durations(r.out);
  ASSERT_EQ(d.size(), 1u) << r.out;
  EXPECT_LE(d[0], 17);  // only the committed frame
  auto snap = testing::readPng(after);
  ASSERT_TRUE(snap.ok()) << snap.error();
  EXPECT_EQ(mismatches(*snap, [](int, int) { return scene(1); }), 0);
}

}  // namespace
}  // namespace tsumugi::e2e
