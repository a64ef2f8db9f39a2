#include <gtest/gtest.h>

#include <algorithm>

#include "host/buttons.h"
#include "host/display_layout.h"

namespace tsumugi::host {
namespace {

TEST(DisplayLayout, PresetsFollowTheGameAspect) {
  EXPECT_EQ(sizePresets(1280, 720, 0)[0], (Size{480, 270}));
  EXPECT_EQ(sizePresets(1280, 720, 0)[9], (Size{1920, 1080}));
  EXPECT_EQ(sizePresets(1280, 720, 1)[0], (Size{400, 300}));  // a 16:9 game shown 4:3
  EXPECT_EQ(sizePresets(800, 600, 0)[6], (Size{1280, 960}));
  EXPECT_EQ(sizePresets(600, 800, 0)[2], (Size{600, 800}));
  EXPECT_EQ(sizePresets(720, 1280, 0)[6], (Size{768, 1366}));
  EXPECT_EQ(sizePresets(500, 300, 0)[4], (Size{500, 300}));  // any other aspect
  EXPECT_EQ(presetLabel({640, 360}), " 640x 360");
}

TEST(DisplayLayout, ModeRectanglesOnAMonitor) {
  // A 16:9 game on a 4:3 monitor: fit letterboxes, zoom crops left and right.
  ModeRects r = chooseModeRects(1024, 768, 1280, 720);
  EXPECT_EQ(r.dest[0], (Rect{}));
  EXPECT_EQ(r.source[1], (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(r.dest[1], (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(r.dest[2], (Rect{-128, 24, 1152, 744}));
  EXPECT_EQ(r.dest[3], (Rect{0, 96, 1024, 672}));
  EXPECT_EQ(r.dest[4], (Rect{-170, 0, 1195, 768}));
  EXPECT_EQ(r.zoomMinX, -341);
  EXPECT_EQ(r.zoomMinY, 0);
  // A 4:3 game on a 16:9 monitor: pillarboxed, zoom crops top and bottom.
  ModeRects t = chooseModeRects(1920, 1080, 800, 600);
  EXPECT_EQ(t.dest[3], (Rect{240, 0, 1680, 1080}));
  EXPECT_EQ(t.dest[4], (Rect{0, -180, 1920, 1260}));
}

TEST(DisplayLayout, LargestClientKeepsTheAspectInsideTheFrame) {
  EXPECT_EQ(largestClient(1366, 768, 1280, 720, 0, 0), (Size{1365, 768}));
  EXPECT_EQ(largestClient(1920, 1080, 1280, 720, 16, 39), (Size{1849, 1040}));
}

TEST(DisplayLayout, DraggedWidthStaysBetweenTheSmallestPresetAndTheFit) {
  std::array<Size, 10> presets = sizePresets(1280, 720, 0);
  int smallest = presets[0].width;
  for (const Size& p : presets) smallest = std::min(smallest, p.width);
  Size fit{1849, 1040};
  struct Case {
    int dragged;
    int expected;
  };
  for (Case c : {Case{1000, 1000}, Case{10, smallest}, Case{5000, 1849}, Case{1849, 1849}}) {
    EXPECT_EQ(limitDraggedWidth(c.dragged, presets, fit), c.expected) << c.dragged;
  }
  // A monitor too small for every preset: its fit wins.
  EXPECT_EQ(limitDraggedWidth(10, presets, Size{200, 112}), 200);
}

TEST(DisplayLayout, ClientAndGameCoordinates) {
  Rect letterbox{0, 96, 1024, 672};  // mode 3 above
  int gx = 0, gy = 0;
  clientToGame(letterbox, 1280, 720, 512, 384, gx, gy);
  EXPECT_EQ(gx, 640);
  EXPECT_EQ(gy, 360);
  int x = 0, y = 0;
  gameToClient(letterbox, 1280, 720, 640, 360, x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 384);
  clientToGame({0, 0, 960, 540}, 640, 360, 300, 150, gx, gy);  // a 1.5x window
  EXPECT_EQ(gx, 200);
  EXPECT_EQ(gy, 100);
}

// Three buttons in a row and one below the middle one.
ButtonTable rowOfButtons() {
  ButtonTable t;
  t.setRect(0, 0, 100, 0, 50);
  t.setRect(1, 200, 300, 0, 50);
  t.setRect(2, 400, 500, 0, 50);
  t.setRect(3, 200, 300, 100, 150);
  return t;
}

TEST(Buttons, NavigationMovesAndWrapsAround) {
  ButtonTable t = rowOfButtons();
  struct Case {
    int direction, from, to;
  } cases[] = {
      {kNavRight, 0, 1}, {kNavRight, 1, 2}, {kNavRight, 2, 0},  // the rightmost wraps
      {kNavLeft, 0, 2},  {kNavDown, 1, 3},  {kNavUp, 1, 3},     // up from the top wraps down
      {kNavDown, 0, 0},                                         // nothing below: stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.navigate(c.direction, c.from, 0, 0, 640, 480), c.to)
        << c.direction << " from " << c.from;
  }
  // With nothing hovered the pointer is the reference, and a second pass drops the overlap.
  EXPECT_EQ(t.navigate(kNavRight, -1, 150, 25, 640, 480), 1);
  EXPECT_EQ(t.navigate(kNavDown, -1, 600, 400, 640, 480), 0);
}

TEST(Buttons, HitTestAndTooltips) {
  ButtonTable t = rowOfButtons();
  EXPECT_EQ(t.hitTest(50, 25, nullptr), 0);
  EXPECT_EQ(t.hitTest(100, 25, nullptr), -1);  // right edge is outside
  EXPECT_EQ(t.hitTest(250, 149, nullptr), 3);
  EXPECT_TRUE(t.setTooltip(1, "tip"));
  EXPECT_FALSE(t.setTooltip(7, "no such button"));
  EXPECT_EQ(t.record(1).centreX, 250);
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.hitTest(50, 25, nullptr), -1);
}

}  // namespace
}  // namespace tsumugi::host
