// The launch dialog's resolution rules: the largest fitting size of a preset list, the
// starting resolution on a first and a later start, the re-map after an aspect or display
// change, and the ":DBD" labels.
#include <gtest/gtest.h>

#include "host/display_layout.h"
#include "host/launch_dialog.h"

namespace tsumugi::host {
namespace {

TEST(LaunchDialogRules, MaxFitSize) {
  struct Case {
    int sw, sh;
    Size first;
    Size fit;
  };
  const Case cases[] = {
      {1366, 768, {480, 270}, {1365, 768}},    // 16:9 on a 1366 x 768 screen
      {1366, 768, {400, 300}, {1024, 768}},    // 4:3 there
      {1920, 1200, {480, 270}, {1920, 1080}},  // a taller screen: the width decides
      {1280, 1024, {400, 300}, {1280, 960}},
      {1920, 1080, {270, 480}, {607, 1080}},  // portrait list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maxFitSize(c.sw, c.sh, c.first), c.fit) << c.sw << "x" << c.sh;
  }
}

StartingInputs firstStart() {
  StartingInputs in;
  in.gameWidth = 1280;
  in.referenceWidth = 1920;
  in.freeMemoryMB = 2000;
  in.videoMemoryMB = 256;
  in.maxFitWidth = 1365;
  in.resolution = 1280;
  in.presets = sizePresets(1280, 720, 0);
  return in;
}

TEST(LaunchDialogRules, StartingResolution) {
  // A first start on a capable machine takes the largest preset below the fit (or 1366).
  StartingChoice c = startingResolution(firstStart());
  EXPECT_EQ(c.resolution, 1280);
  EXPECT_EQ(c.windowWidth, 1280);

  StartingInputs in = firstStart();
  in.maxFitWidth = 1920;
  in.resolution = 640;
  c = startingResolution(in);  // limit 1366: the 1280 preset, above the 640 asked for
  EXPECT_EQ(c.resolution, 1280);
  EXPECT_EQ(c.windowWidth, 1280);

  in = firstStart();
  in.maxFitWidth = 1000;
  in.resolution = 800;
  c = startingResolution(in);  // 960 is below 1280 and above Resolution: Resolution stays
  EXPECT_EQ(c.resolution, 800);
  EXPECT_EQ(c.windowWidth, 800);

  in = firstStart();
  in.maxFitWidth = 400;
  in.resolution = 1280;
  c = startingResolution(in);  // nothing below the fit: Resolution
  EXPECT_EQ(c.resolution, 1280);

  // Too little memory, or a game at its reference width: the window takes the game width.
  for (auto change : {+[](StartingInputs& i) { i.freeMemoryMB = 1999; },
                      +[](StartingInputs& i) { i.videoMemoryMB = 255; },
                      +[](StartingInputs& i) { i.referenceWidth = 1280; }}) {
    in = firstStart();
    in.resolution = 960;
    change(in);
    c = startingResolution(in);
    EXPECT_EQ(c.resolution, 960);
    EXPECT_EQ(c.windowWidth, 1280);
  }

  // A later start keeps WindowWidth; a Resolution that is no preset becomes the game width.
  in = firstStart();
  in.settingsFileExists = true;
  in.resolution = 1440;
  c = startingResolution(in);
  EXPECT_EQ(c.resolution, 1440);
  EXPECT_EQ(c.windowWidth, -1);
  in.resolution = 1000;
  EXPECT_EQ(startingResolution(in).resolution, 1280);
}

TEST(LaunchDialogRules, RemapAfterAspectChange) {
  struct Case {
    int resolution;
    bool switchable;
    int aspect;
    int maxFit;
    int expected;
  };
  const Case cases[] = {
      {400, true, 0, 1920, 480},   {1200, true, 0, 1920, 1280}, {1400, true, 0, 1920, 1440},
      {1024, true, 0, 800, 1024},  {480, true, 1, 1024, 400},   {1024, true, 1, 1024, 1024},
      {1024, true, 1, 1000, 640},  {1280, true, 1, 1280, 1280}, {1280, true, 1, 1024, 960},
      {1366, true, 1, 1024, 1024}, {1366, true, 1, 1280, 1280}, {1600, true, 1, 1440, 1440},
      {1600, true, 1, 1400, 1200}, {1920, true, 1, 1600, 1600}, {1920, true, 1, 1500, 1440},
      {800, true, 1, 1024, 800},   {400, false, 0, 1920, 400},  {1366, false, 0, 1000, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remapResolution(c.resolution, c.switchable, c.aspect, c.maxFit), c.expected)
        << c.resolution << " aspect " << c.aspect << " fit " << c.maxFit;
  }
}

TEST(LaunchDialogRules, DotByDotLabels) {
  EXPECT_EQ(dialogPresetLabel({1280, 720}, 1280, 1920, 0), "1280x 720:DBD");
  EXPECT_EQ(dialogPresetLabel({1920, 1080}, 1280, 1920, 0), "1920x1080");
  EXPECT_EQ(dialogPresetLabel({1920, 1080}, 1280, 1920, 1), "1920x1080:DBD");
  EXPECT_EQ(dialogPresetLabel({480, 270}, 1280, 1920, 1), " 480x 270");
}

}  // namespace
}  // namespace tsumugi::host
