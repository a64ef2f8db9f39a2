// The renderer's device listeners hear the device made, its targets made and dropped, and the
// device released, in order, across re-creations, until they are removed.
#include <gtest/gtest.h>

#include <string>

#include "graphics/renderer.h"
#include "platform/video.h"

namespace tsumugi::graphics {
namespace {

// The destination covers the whole window, so steps using this helper differ only in window size;
// the expected strings show that a new size rebuilds the targets and an unchanged size does not.
PresentLayout layoutOf(int width, int height) {
  PresentLayout layout;
  layout.windowWidth = width;
  layout.windowHeight = height;
  layout.dest = Rect{0, 0, width, height};
  return layout;
}

TEST(DeviceListeners, HearTheDeviceAndItsTargets) {
  ASSERT_TRUE(platform::initSdl(true).ok());
  auto window = platform::createGlWindow("listeners", 32, 32);
  ASSERT_TRUE(window.ok()) << window.error();
  std::string heard;
  // Each listener appends its tag and then c, l or r for its three callbacks; an expectation such
  // as "ac bc " shows that listeners are called in the order they were added.
  auto listener = [&heard](char tag) {
    return DeviceListener{[&heard, tag] { heard += std::string(1, tag) + "c "; },
                          [&heard, tag] { heard += std::string(1, tag) + "l "; },
                          [&heard, tag] { heard += std::string(1, tag) + "r "; }};
  };
  // The ids are kept so each listener can be removed after the steps.
  int a = addDeviceListener(listener('a'));
  int b = addDeviceListener(listener('b'));
  DeviceSettings settings;
  settings.vsyncWait = 0;

  // run is a plain function pointer, so each lambda must capture nothing; that is why the shared
  // settings are passed in as an argument.
  struct Step {
    const char* what;
    void (*run)(DeviceSettings&);
    const char* heard;
  };
  // The steps share one device and run in order, so each expectation depends on the state the
  // earlier steps left. For example, "targets again" hears al bl before ar br because the old
  // targets are dropped before the new ones are made, and each repeated call with unchanged values
  // hears nothing.
  const Step steps[] = {
      {"create", [](DeviceSettings& s) { ASSERT_TRUE(createDevice(s, 60, nullptr, nullptr)); },
       "ac bc "},
      {"targets", [](DeviceSettings&) { ASSERT_TRUE(createTargets(16, 16)); }, "ar br "},
      {"targets again", [](DeviceSettings&) { ASSERT_TRUE(createTargets(24, 16)); },
       "al bl ar br "},
      {"multisample", [](DeviceSettings&) { (void)setMultiSample(2); }, "al bl ar br "},
      {"same multisample", [](DeviceSettings&) { (void)setMultiSample(2); }, ""},
      {"first layout", [](DeviceSettings&) { ASSERT_TRUE(setPresentLayout(layoutOf(32, 32))); },
       ""},
      {"same layout", [](DeviceSettings&) { ASSERT_TRUE(setPresentLayout(layoutOf(32, 32))); }, ""},
      {"new window size", [](DeviceSettings&) { ASSERT_TRUE(setPresentLayout(layoutOf(48, 32))); },
       "al bl ar br "},
      {"release targets", [](DeviceSettings&) { releaseTargets(); }, "al bl "},
      {"release targets twice", [](DeviceSettings&) { releaseTargets(); }, ""},
      {"recreate", [](DeviceSettings& s) { ASSERT_TRUE(createDevice(s, 60, nullptr, nullptr)); },
       "al bl ac bc "},
      {"release", [](DeviceSettings&) { releaseDevice(); }, "al bl "},
      {"release twice", [](DeviceSettings&) { releaseDevice(); }, ""},
  };
  // heard is cleared first, so each expectation covers only its own step; an ASSERT that fails
  // inside run returns only from that lambda, and the loop goes on.
  for (const Step& step : steps) {
    heard.clear();
    step.run(settings);
    EXPECT_EQ(heard, step.heard) << step.what;
  }

  // With a removed, only b hears the next create and release.
  removeDeviceListener(a);
  heard.clear();
  ASSERT_TRUE(createDevice(settings, 60, nullptr, nullptr));
  releaseDevice();
  EXPECT_EQ(heard, "bc bl ");
  removeDeviceListener(b);

  // The window is destroyed only after the device has been released above.
  platform::destroyGlWindow(*window);
  platform::shutdownSdl();
}

}  // namespace
}  // namespace tsumugi::graphics
