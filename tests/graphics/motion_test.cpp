// Sprite animation by command name, as a script calls it, under the fixed clock: the queueing
// modes, loops, flags and carried offsets checked through the sprite's properties at chosen
// times, the end commands, sp_alv, fast-forward, the sprite shakes by their edge positions, and
// the mended cases (duration 0, before the start, colour channels, sprite numbers).
#include <gmock/gmock.h>

#include <map>

#include "core/frame_loop.h"
#include "graphics/easing.h"
#include "graphics/motion.h"
#include "graphics/motion_commands.h"
#include "graphics/motion_snapshot.h"
#include "graphics/renderer.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"
#include "graphics/sprite_commands.h"
#include "graphics/sprite_snapshot.h"
#include "host/host_layers.h"
#include "host/window.h"
#include "host/window_commands.h"
#include "image/codecs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/video.h"
#include "script/interpreter.h"
#include "script/script_harness.h"

namespace tsumugi::graphics {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Motions : public script::testing::ScriptTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    platform::useFixedClock(10000);
    ScriptTest::SetUp();
    fs::path folder = makeGameFolder();
    fs::create_directories(folder / "image");
    ImagePtr image = makeImage(8, 8, 32);
    std::fill(image->pixels, image->pixels + 64, 0xFFFF0000u);
    auto bytes = encodeImage(*image, kSavePng, {32, 6, 0});
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(platform::writeFileAtomic(folder / "image/red.png", *bytes).ok());
    ASSERT_EQ(run("screen", "64, 48, 64, 2"), "");
    run("int", "a");
    ASSERT_EQ(run("sp", "1, \"image/red.png\", 0, 0"), "");
    run("draw", "");
    start_ = platform::timeGetTime();
  }
  void TearDown() override {
    script::setFastForwardTarget(std::nullopt);
    setFrameSequenceQuery(nullptr);
    ScriptTest::TearDown();
    platform::useRealClock();
  }
  void resetLayers() override {
    testing::resetHostLayers();
    static constexpr core::FrameStep kCommit[] = {{"sprites publish", spriteCommit}};
    static constexpr core::FrameStep kPresent[] = {
        {"screen", animateScreen},
        {"sprites shake", animateSpriteShakes},
        {"motions", animateMotions},
        {"the window shows", [] { host::presentFrame(); }}};
    core::frame::install({{}, kCommit, kPresent});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"window", host::windowCommands},
                                                          {"frame", host::frameCommands},
                                                          {"sprites", spriteCommands},
                                                          {"motions", motionCommands},
                                                          {"screen", screenCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
  // Moves the clock to `ms` after the test's start and runs one frame update.
  void at(uint32_t ms) {
    uint32_t now = platform::timeGetTime();
    ASSERT_GE(start_ + ms, now) << "time runs forward";
    platform::sleepMs(start_ + ms - now);
    animateScreen();
    animateSpriteShakes();
    animateMotions();
  }
  const SpriteProperties& props(int n = 1) { return spriteImageOf(n)->p; }
  int alv(const std::string& range = "0, 999") {
    run("cal", "%a = -1");
    run("sp_alv", range + ", %a");
    return intVar("a");
  }
  static std::string utf8(std::u8string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
  }

  uint32_t start_ = 0;
};

// Linear and eased motion on float and integer tracks; the end values are exact and the motion
// bit goes when it ends.
TEST_F(Motions, TracksMoveAndEnd) {
  ASSERT_EQ(props().x, 32);  // the game centre
  // Mode 0x100: replace, one loop.
  run("sp_ax", "1, 132, 1000, 0, 0, 0x100");
  run("sp_aw", "1, 300, 1000, 0, 2, 0x100");  // ease-out quadratic
  run("sp_aa", "1, 55, 1000, 0, 0, 0x100");
  run("sp_arz", "1, 90, 1000, 0, 0, 0x100");
  EXPECT_EQ(alv(), 0x1 | 0x4 | 0x40 | 0x80);
  at(250);
  EXPECT_FLOAT_EQ(props().x, 57);
  EXPECT_FLOAT_EQ(props().scaleX, (100 + 200 * 0.4375f) / 100);
  EXPECT_EQ(props().alpha, 255 - 50);
  EXPECT_FLOAT_EQ(props().rotZ, -22.5f);  // stored negated, as sp_rz stores it
  EXPECT_EQ(spriteBackOf(1)->p.x, props().x) << "both slots move";
  at(1000);
  EXPECT_EQ(props().x, 132);
  EXPECT_FLOAT_EQ(props().scaleX, 3);
  EXPECT_EQ(props().alpha, 55);
  EXPECT_EQ(alv(), 0);
}

struct QueueCase {
  const char* name;
  std::vector<std::string> commands;           // sp_ax arguments after the sprite number, at time 0
  uint32_t when;                               // the time of a further sp_ax
  std::string later;                           // its arguments ("" none)
  std::vector<std::pair<uint32_t, float>> xs;  // expected x at times
  int bitsAtEnd;                               // sp_alv after the last time
};

void PrintTo(const QueueCase& c, std::ostream* os) {
  *os << c.name;
}

class Queueing : public Motions, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(Queueing, XFollowsTheChain) {
  const QueueCase& c = GetParam();
  for (const std::string& a : c.commands) ASSERT_EQ(run("sp_ax", "1, " + a), "") << a;
  bool laterRun = c.later.empty();
  for (auto [t, x] : c.xs) {
    if (t > c.when && !laterRun) {
      at(c.when);
      ASSERT_EQ(run("sp_ax", "1, " + c.later), "");
      laterRun = true;
    }
    at(t);
    EXPECT_FLOAT_EQ(props().x, x) << c.name << " at " << t;
  }
  EXPECT_EQ(alv(), c.bitsAtEnd) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Queueing,
    ::testing::Values(
        // Replace (0) continues from the running motion's target: x jumps to 132 first.
        QueueCase{"replace from target",
                  {"132, 1000, 0, 0, 0x100"},
                  500,
                  "0, 1000, 0, 0, 0x100",
                  {{500, 82}, {750, 99}, {1500, 0}},
                  0},
        // Replace (2) continues from the current value.
        QueueCase{"replace from current",
                  {"132, 1000, 0, 0, 0x100"},
                  500,
                  "0, 1000, 0, 0, 0x102",
                  {{500, 82}, {750, 61.5f}, {1500, 0}},
                  0},
        // Append (0x101) after the running keyframe; the loop count travels along the chain.
        QueueCase{"append",
                  {"132, 1000, 0, 0, 0x100", "32, 500, 0, 0, 0x101"},
                  0,
                  "",
                  {{500, 82}, {1000, 132}, {1250, 82}, {1500, 32}},
                  0},
        // Three keyframes played twice (loops 2), then resting at the last target.
        QueueCase{"loops 2",
                  {"42, 100, 0, 0, 0x200", "52, 100, 0, 0, 0x201", "62, 100, 0, 0, 0x201"},
                  0,
                  "",
                  {{50, 37},
                   {100, 42},
                   {200, 52},
                   {300, 62},
                   {350, 37},
                   {400, 42},
                   {500, 52},
                   {600, 62},
                   {700, 62}},
                  0},
        // Loop count 0 repeats endlessly.
        QueueCase{"endless",
                  {"42, 100, 0, 0, 0", "52, 100, 0, 0, 1"},
                  0,
                  "",
                  {{100, 42}, {150, 47}, {200, 52}, {250, 37}, {1000, 42}},
                  1},
        // An offset larger than the duration carries into the next keyframe.
        QueueCase{"carry",
                  {"42, 100, 150, 0, 0x100", "142, 100, 0, 0, 0x101"},
                  0,
                  "",
                  {{10, 42}, {16, 98}, {50, 132}, {60, 142}},
                  0},
        // Mode 3 drops the played keyframes and appends after the playing one, once.
        QueueCase{"after the playing one",
                  {"42, 100, 0, 0, 0x200", "52, 100, 0, 0, 0x201"},
                  150,
                  "62, 100, 0, 0, 0x103",
                  {{100, 42}, {150, 47}, {200, 52}, {250, 57}, {300, 62}, {400, 62}},
                  0},
        // Keyframes that all remove themselves end the chain after one pass.
        QueueCase{"all removed",
                  {"42, 100, 0, 0, 0x210", "52, 100, 0, 0, 0x211"},
                  0,
                  "",
                  {{100, 42}, {200, 52}, {300, 52}},
                  0}));

TEST_F(Motions, AppendNeedsAMotionAndDeleteFlagDeletes) {
  // Exactly 1 (or 3) asks to append to nothing; 0x101 queues from the current value.
  EXPECT_THAT(run("sp_ax", "1, 42, 100, 0, 0, 1"), HasSubstr(utf8(u8"1 追加フラグが不正です")));
  EXPECT_THAT(run("sp_ay", "1, 42, 100, 0, 0, 3"), HasSubstr(utf8(u8"1 追加フラグが不正です")));
  EXPECT_EQ(alv(), 0);
  EXPECT_EQ(run("sp_ay", "1, 44, 100, 0, 0, 0x101"), "");
  // The delete flag (bit 5) on the last keyframe deletes the sprite after the last pass.
  EXPECT_EQ(run("sp_ax", "1, 42, 100, 0, 0, 0x220"), "");
  EXPECT_EQ(spriteAt(1)->commitFirst, 2);
  at(100);
  EXPECT_EQ(props().y, 44);
  at(150);
  EXPECT_EQ(props().x, 37) << "the second pass";
  at(200);
  EXPECT_NE(spriteAt(1)->pending & kPendingDelete, 0u);
  run("draw", "");
  EXPECT_FALSE(spriteImageOf(1) && spriteImageOf(1)->hasImage());
  EXPECT_EQ(motionOf(kTrackX, 1), nullptr);
}

// A cell flip-book: each keyframe shows its cell for its duration, endlessly; sp_ael leaves an
// endless motion alone, sp_ae ends everything.
TEST_F(Motions, CellFlipBookAndEndCommands) {
  run("sp_al", "1, 0, 100, 0, 0, 0");
  for (int cell : {1, 2, 3}) run("sp_al", "1, " + std::to_string(cell) + ", 100, 0, 0, 1");
  // Frames every 10 ms; a keyframe shows its cell from the frame after the previous one ended.
  const std::map<uint32_t, int> cells = {{50, 0}, {150, 1}, {250, 2}, {350, 3}, {450, 0}, {550, 1}};
  for (uint32_t t = 0; t <= 550; t += 10) {
    at(t);
    if (cells.count(t)) EXPECT_EQ(props().cell, cells.at(t)) << t;
  }
  run("sp_ael", "1");
  EXPECT_EQ(alv(), 0x100);
  run("sp_ax", "1, 100, 1000, 0, 0, 0x100");
  run("sp_aex", "1");
  EXPECT_EQ(props().x, 100) << "a finite motion ends at its target";
  run("sp_ae", "1");
  EXPECT_EQ(alv(), 0);
  EXPECT_EQ(props().cell, 3) << "the last keyframe's target";
  // Setters end the motion of their property.
  run("sp_ay", "1, 100, 1000, 0, 0, 0x100");
  run("sp_y", "1, 5");
  EXPECT_EQ(alv(), 0);
}

// While a saved game is replayed, a motion with a loop count leaves the property at its target
// at once; an endless one still runs.
TEST_F(Motions, FastForward) {
  script::setFastForwardTarget(script::SavedPosition{});
  ASSERT_TRUE(script::fastForwarding());
  EXPECT_EQ(run("sp_ax", "1, 90, 1000, 0, 0, 0x100"), "");
  EXPECT_EQ(props().x, 90);
  EXPECT_EQ(run("sp_ay", "1, 90, 1000, 0, 0, 1"), "") << "appending is no fault here";
  EXPECT_EQ(alv(), 0x2);
  run("sp_aa", "1, 0, 1000, 0, 0, 0x120");  // a finite motion that deletes: deleted now
  EXPECT_NE(spriteAt(1)->pending & kPendingDelete, 0u);
}

TEST_F(Motions, Mends) {
  // Duration 0 takes its target at the next frame.
  run("sp_ax", "1, 50, 0, 0, 0, 0x100");
  at(0);
  EXPECT_EQ(props().x, 50);
  // Before its start (negative offset) a keyframe holds its start value.
  run("sp_ax", "1, 150, 100, -200, 0, 0x100");
  at(100);
  EXPECT_EQ(props().x, 50);
  at(250);
  EXPECT_EQ(props().x, 100);
  // Colour channels move one by one, each held to 0..255 under an overshooting curve.
  run("sp_c", "1, 4, 0xFF00FF00");
  run("sp_ac", "1, 0xFF0000, 1000, 0, 9, 0x100");  // ease-out back overshoots
  at(750);
  uint32_t c = props().colour;
  EXPECT_EQ(c >> 24, 0xFFu);
  EXPECT_EQ((c >> 16) & 0xFF, 255u) << "red held at 255";
  EXPECT_EQ((c >> 8) & 0xFF, 0u) << "green held at 0";
  EXPECT_EQ(c & 0xFF, 0u) << "blue untouched by the others";
  // Sprite numbers are checked by every command.
  for (auto [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"sp_ax", "1000, 1, 1, 0, 0, 0"},
                                                        {"sp_ae", "-1"},
                                                        {"sp_aex", "1000"},
                                                        {"sp_qx", "1000, 5, 100, 0, 0, 0, 0"},
                                                        {"sp_qy", "-5, 5, 100, 0, 0, 0, 0"}}) {
    EXPECT_THAT(run(name, args), HasSubstr(utf8(u8" スプライト番号が不正です"))) << name;
  }
  EXPECT_THAT(run("sp_alv", "0, 1000, %a"), HasSubstr(utf8(u8"1000 スプライト番号が不正です")));
  EXPECT_THAT(run("sp_ax", "5, 1, 1, 0, 0, 0"), HasSubstr(utf8(u8"5 画像が読み込まれていません")));
}

TEST_F(Motions, AlvCountsFrameSequencesAndCrossFades) {
  setFrameSequenceQuery([](int n) { return n == 7; });
  EXPECT_EQ(alv("0, 6"), 0);
  EXPECT_EQ(alv("7, 7"), 1);
  run("sp_am", "1, 1, 256, 1000, 0, 0, 0");
  run("sp_ac", "1, 0x123456, 1000, 0, 0, 0");
  EXPECT_EQ(alv("1, 1"), 0x400 | 0x200);
  at(500);
  EXPECT_EQ(props().maskProgress, 128);
  EXPECT_EQ(props().maskInvert, 1);
}

// Shakes by their edge positions: the pulse goes out and back once per period; the oscillation
// goes out, back, to the other side and back, its last quarter eased in and out on the last
// repetition; a period below 10 stops the axis.
TEST_F(Motions, SpriteShakes) {
  run("sp_qx", "1, 10, 100, 2, 0, 0, 0");  // pulse, linear, two periods
  run("sp_qy", "1, 8, 100, 1, 3, 1, 0");   // oscillation, ease-out cubic, one period
  const float q13 = float(easeFloat(-8, 12, 25, 13));
  struct Edge {
    uint32_t t;
    float x, y;
  } edges[] = {
      {0, 0, 0},   {25, 5, 8},      {50, 10, 0}, {62, 7.6f, float(easeFloat(-8, 12, 25, 3))},
      {75, 5, -8}, {88, 2.4f, q13}, {100, 0, 0}, {125, 5, 0},
      {200, 0, 0}};
  for (const Edge& e : edges) {
    at(e.t);
    EXPECT_NEAR(spriteAt(1)->shakeX, e.x, 1e-4) << e.t;
    EXPECT_NEAR(spriteAt(1)->shakeY, e.y, 1e-4) << e.t;
  }
  EXPECT_NE(q13, float(easeFloat(-8, 12, 25, 3))) << "the last quarter eases in and out";
  EXPECT_EQ(spriteShakeOf(1, 0), nullptr);
  EXPECT_EQ(spriteShakeOf(1, 1), nullptr);
  // A period below 10 stops it.
  run("sp_qx", "1, 10, 100, 0, 0, 0, 0");
  at(225);
  EXPECT_NE(spriteShakeOf(1, 0), nullptr);
  run("sp_qx", "1, 10, 9, 0, 0, 0, 0");
  EXPECT_EQ(spriteShakeOf(1, 0), nullptr);
  EXPECT_EQ(spriteAt(1)->shakeX, 0);
  // sp_alv does not count shakes.
  run("sp_qy", "1, 10, 100, 0, 0, 0, 0");
  EXPECT_EQ(alv(), 0);
}

// A snapshot holds each keyframe with its elapsed time, the sprite's line the first keyframe's
// from value and the shake; a restore replays the motion from there on the restore clock.
TEST_F(Motions, SnapshotReplaysTheMotion) {
  run("sp_ax", "1, 132, 1000, 0, 0, 0x100");
  run("sp_ax", "1, 32, 1000, 0, 0, 0x101");
  run("sp_qy", "1, 10, 100, 0, 0, 0, 0");
  run("sc_x", "20, 1000, 0, 0");
  at(250);
  ASSERT_EQ(props().x, 57);
  core::SnapshotWriter out;
  writeScreenView(out);
  writeMotions(out);
  writeSprites(out);
  const std::string text = out.finish();
  EXPECT_THAT(text, HasSubstr("ImageX1_0=250,0,0,1, 32,132,1000,0\n"));
  EXPECT_THAT(text, HasSubstr("ImageX1_1=250,0,0,1, 132,32,1000,0\n"));
  EXPECT_THAT(text,
              HasSubstr("ScXYWH=0,0,0,0, 250,0,0,0, 1000,0,0,0, 0,0,0,0, 20,0,0,0, 5,0,100,100\n"));
  auto snapshot = core::Snapshot::parse(text);
  ASSERT_TRUE(snapshot.ok());
  resetMotions();
  resetScreenView();
  core::RestoreContext context;
  context.now = platform::timeGetTime();
  restoreScreenView(*snapshot, context);
  restoreSprites(*snapshot, context);
  restoreMotions(*snapshot, context);
  EXPECT_TRUE(context.problems.empty()) << context.problems.front();
  EXPECT_EQ(props().x, 32) << "the from value of the first keyframe";
  ASSERT_NE(spriteShakeOf(1, 1), nullptr);
  EXPECT_EQ(spriteShakeOf(1, 1)->amplitude, 10);
  EXPECT_EQ(alv(), 1);
  at(500);
  EXPECT_EQ(props().x, 82);
  EXPECT_EQ(screenView().moves[0].distance, 20);
}

}  // namespace
}  // namespace tsumugi::graphics
