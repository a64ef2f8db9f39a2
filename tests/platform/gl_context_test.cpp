#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "platform/video.h"

namespace tsumugi::platform {
namespace {

// A headless run gets a real OpenGL 3.3 core context: clear it and read the pixel back.
TEST(GlContext, HeadlessContextClearsAndReadsBack) {
  ASSERT_TRUE(initSdl(true).ok());
  auto window = createGlWindow("test", 64, 48);
  ASSERT_TRUE(window.ok()) << window.error();
  EXPECT_GE(epoxy_gl_version(), 33);

  glViewport(0, 0, 64, 48);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  unsigned char pixel[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_EQ(pixel[3], 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  destroyGlWindow(*window);
  shutdownSdl();
}

}  // namespace
}  // namespace tsumugi::platform
