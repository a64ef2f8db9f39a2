// The exported host, device, sound, script-machine and file services: C shapes over the
// window, input, renderer, sound, script hosts and loaders. Every export is called on the main
// thread, as plugins are told.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/event_pump.h"
#include "graphics/gpu.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "host/display_layout.h"
#include "host/event_poll.h"
#include "host/window.h"
#include "platform/audio.h"
#include "platform/messages.h"
#include "resources/exported_loading.h"
#include "script/lua_host.h"
#include "script/squirrel_host.h"
#include "sound/sound_commands.h"
#include "tsumugi/plugin.h"

namespace {

using namespace tsumugi;

// Forwards the kind number to sound::volumeMuteSettings, which fills the two pointers; the
// getSound exports below pass fixed kinds 0 to 7.
void volumePair(int kind, int** first, int** second) {
  sound::volumeMuteSettings(kind, first, second);
}

// The texture of a sprite slot a plugin may write into: plain (not tiled), not a render target.
const graphics::gpu::Texture* spriteTexture(const graphics::SpriteImage* slot) {
  // Rejects null slots, render targets, empty images and layered images; the result points into
  // the slot, so it lives only as long as the slot.
  if (slot == nullptr || slot->isTarget() || slot->image.empty() || slot->image.layered()) {
    return nullptr;
  }
  return &slot->image.texture;
}

// Only the textures of the engine's sprites are written: a GL name from anywhere else is refused.
const graphics::gpu::Texture* findSpriteTexture(unsigned id) {
  if (id == 0) return nullptr;
  // Scans sprite numbers 0 to 999 and every slot of each, returning the first plain texture whose
  // GL name equals id; each write repeats this scan.
  for (int n = 0; n < 1000; ++n) {
    graphics::Sprite* s = graphics::spriteAt(n);
    if (s == nullptr) continue;
    for (const auto& slot : s->slots) {
      const graphics::gpu::Texture* t = spriteTexture(slot.get());
      if (t != nullptr && t->id == id) return t;
    }
  }
  return nullptr;
}

int shifted(const int* value, int level) {
  // Scales a size to mipmap level `level` by a right shift, with 0 for a null pointer; for
  // example, 640 at level 2 gives 160, and a negative value gives 0.
  return value != nullptr ? std::max(*value >> level, 0) : 0;
}

// Writes `rows` rows of `columns` pixels from `source` (rows `stride` pixels apart) into level
// `level` of the texture, with transparent black to the padded size.
int writeSpriteTexture(const char* name, const unsigned* texture, const uint32_t* source,
                       int stride, int level, int columns, int rows, const int* paddedWidth,
                       const int* paddedHeight) {
  const graphics::gpu::Texture* t = texture != nullptr ? findSpriteTexture(*texture) : nullptr;
  if (t == nullptr || source == nullptr) {
    core::errorc(std::string(name) + " not a sprite texture", 1);
    return 0;
  }
  // Unlike the padded size, which is clamped to the level below, a level the texture lacks is
  // refused and reported.
  if (level >= t->levels) {
    core::errorc(std::string(name) + " no such level", 1);
    return 0;
  }
  // Example: a 300 x 200 texture at level 3 is 37 x 25; at level 9 both shifts give 0, which is
  // raised to 1.
  const int levelWidth = std::max(t->width >> level, 1);
  const int levelHeight = std::max(t->height >> level, 1);
  const int width = std::clamp(shifted(paddedWidth, level), 0, levelWidth);
  const int height = std::clamp(shifted(paddedHeight, level), 0, levelHeight);
  // A padded size that shifts or clamps to 0 writes nothing and still counts as success.
  if (width == 0 || height == 0) return 1;
  // The buffer starts at zero, so pixels beyond the copied columns and rows stay transparent
  // black.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  const int copyColumns = std::clamp(columns, 0, width);
  const int copyRows = std::clamp(rows, 0, height);
  for (int y = 0; y < copyRows; ++y) {
    // Row y of the source starts y * stride pixels in, and only copyColumns of it are taken, so a
    // stride wider than the written width skips the rest of each source row.
    std::copy_n(source + static_cast<size_t>(y) * stride, copyColumns,
                pixels.begin() + static_cast<size_t>(y) * width);
  }
  graphics::gpu::Region region;
  region.width = width;
  region.height = height;
  region.level = level;
  auto written =
      graphics::gpu::writeTexture(*t, region, graphics::gpu::Pixels::Argb32, pixels.data());
  // Failures from the GPU layer are reported through errorc with the export's name and give 0.
  if (!written) {
    core::errorc(std::string(name) + " " + written.error(), 1);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

void errorc(const char* message, int boxFlag) {
  // A null message is passed on as an empty string.
  core::errorc(message != nullptr ? message : "", boxFlag);
}
void errord(const char* message, int boxFlag) {
  core::errord(message != nullptr ? message : "", boxFlag);
}
void getErrorCmd(char** out) {
  // The plugin receives core::currentCommandNameBuffer itself.
  if (out != nullptr) *out = core::currentCommandNameBuffer;
}
void nowMessage(void) {
  core::pumpOne();
}
void getCursorPos(int* x, int* y) {
  // Both coordinates are read into locals first, so a null x or y still lets the other be filled.
  int gx = 0, gy = 0;
  host::cursorGamePosition(gx, gy);
  if (x != nullptr) *x = gx;
  if (y != nullptr) *y = gy;
}
void getDisplayPos(int* x, int* y) {
  // Both pointers are required; the point is converted in place from game to client coordinates.
  if (x == nullptr || y == nullptr) return;
  host::gameToClientPoint(*x, *y, *x, *y);
}
void setCursorPos(int x, int y, int speed, int gameCoordinates) {
  // A gameCoordinates of 0 means x and y are client coordinates: they are turned into game
  // coordinates with the current destination and game size before the cursor moves.
  if (gameCoordinates == 0) {
    const host::WindowState& w = host::window();
    host::clientToGame(host::gameDestination(), w.gameWidth, w.gameHeight, x, y, x, y);
  }
  host::moveCursorTo(x, y, speed);
}
int getPushKey(int virtualKey) {
  // A held key reads -128 and any other key 0, so callers test for a negative value.
  return platform::keyHeld(static_cast<uint32_t>(virtualKey)) ? -128 : 0;
}
int getScreenWidth(void) {
  return host::window().gameWidth;
}
int getScreenHeight(void) {
  return host::window().gameHeight;
}
void getGLContext(SDL_Window** window, void** context, void* (**getProcAddress)(const char*)) {
  const host::WindowState& w = host::window();
  // Window and context stay null until the game window is created; the loader is always
  // SDL_GL_GetProcAddress, so a plugin can look up GL functions itself.
  if (window != nullptr) *window = w.created ? w.gl.window : nullptr;
  if (context != nullptr) *context = w.created ? w.gl.context : nullptr;
  if (getProcAddress != nullptr) *getProcAddress = SDL_GL_GetProcAddress;
}
unsigned getSpriteTexture(int sprite, int* width, int* height) {
  const graphics::gpu::Texture* t = spriteTexture(graphics::spriteImageOf(sprite));
  if (width != nullptr) *width = t != nullptr ? t->width : 0;
  if (height != nullptr) *height = t != nullptr ? t->height : 0;
  // A sprite without a writable plain texture gives GL name 0 and a size of 0 x 0.
  return t != nullptr ? t->id : 0;
}
int writeTexture2(const unsigned* texture, const uint32_t* pixels, int level, const int* width,
                  const int* height, const int* paddedWidth, const int* paddedHeight) {
  // Only the low byte of the level is kept, so 257 becomes 1.
  level &= 0xFF;
  // The source rows here are tightly packed: the stride equals the width scaled to the level.
  const int columns = shifted(width, level);
  return writeSpriteTexture("writeTexture2", texture, pixels, columns, level, columns,
                            shifted(height, level), paddedWidth, paddedHeight);
}
int writeTexture3(const unsigned* texture, const uint32_t* pixels, int level, const int* width,
                  const int* height, const int* paddedWidth, const int* paddedHeight, int tileX,
                  int tileY, const int* usedWidth, const int* usedHeight) {
  level &= 0xFF;
  const int stride = shifted(width, level);
  // The tile side at this level is maxTextureSize >> level; for example, 4096 at level 1 gives
  // 2048, so tile (1, 0) starts at x 2048.
  const int tile = graphics::textureRules().maxTextureSize >> level;
  // Offsets are worked in 64 bits so that tile index times tile side cannot overflow an int.
  const int64_t x = int64_t{tileX} * tile, y = int64_t{tileY} * tile;
  const int columns = shifted(usedWidth, level), rows = shifted(usedHeight, level);
  // The used part of the tile must lie inside the picture as scaled to the level, and negative
  // tile indices are refused.
  if (pixels == nullptr || tileX < 0 || tileY < 0 || x + columns > stride ||
      y + rows > shifted(height, level)) {
    core::errorc("writeTexture3 the tile lies outside the picture", 1);
    return 0;
  }
  // The source pointer is moved to the tile's top-left pixel and keeps the full picture width as
  // its stride.
  return writeSpriteTexture("writeTexture3", texture, pixels + y * stride + x, stride, level,
                            columns, rows, paddedWidth, paddedHeight);
}
void getAudioDevice(uint32_t* device) {
  if (device != nullptr) *device = platform::audioOutputDevice();
}
void getVolumeMute(int kind, int** first, int** second) {
  volumePair(kind, first, second);
}
void getSoundFlag(int** first, int** second) {
  // These exports fix the kind passed to volumePair: 0 here, then 1 to 7 in the order below.
  volumePair(0, first, second);
}
void getSoundMaster(int** first, int** second) {
  volumePair(1, first, second);
}
void getSoundMovie(int** first, int** second) {
  volumePair(2, first, second);
}
void getSoundBgm(int** first, int** second) {
  volumePair(3, first, second);
}
void getSoundSe(int** first, int** second) {
  volumePair(4, first, second);
}
void getSoundSysSe(int** first, int** second) {
  volumePair(5, first, second);
}
void getSoundVo(int** first, int** second) {
  volumePair(6, first, second);
}
void getSoundSysVo(int** first, int** second) {
  volumePair(7, first, second);
}
int sd(int channel, const char* file, int fade, int delay, int volume, int pan, int loops,
       long long start) {
  // A null file name is passed on as an empty string.
  return sound::sd(channel, file != nullptr ? file : "", fade, delay, volume, pan, loops, start);
}
int sd_status(int channel) {
  return sound::sdStatus(channel);
}
int sd_stop(int channel, int fade, int delay) {
  sound::sdStop(channel, fade, delay);
  // The result is always 0.
  return 0;
}
void getVMLua(lua_State** out) {
  script::getVMLua(out);
}
void getVMSquirrel(HSQUIRRELVM* out) {
  script::getVMSquirrel(out);
}
void sq_register_func(HSQUIRRELVM v, const SQChar* name, SQFUNCTION function) {
  script::sq_register_func(v, name, function);
}
void sq_const_int(HSQUIRRELVM v, const SQChar* name, SQInteger value) {
  script::sq_const_int(v, name, value);
}
void sq_register_class(HSQUIRRELVM v, const SQChar* name, const SQRegFunction* members) {
  script::sq_register_class(v, name, members);
}
int loadFile(const char* name, unsigned char** buffer, unsigned* size, unsigned* capacity) {
  // Any null argument gives 0 before anything is loaded; otherwise the loader's success gives 1.
  if (name == nullptr || buffer == nullptr || size == nullptr || capacity == nullptr) return 0;
  return tsumugi::loadFile(name, buffer, *size, *capacity) ? 1 : 0;
}
void getFileMemory(unsigned char*** buffer, unsigned** capacity) {
  tsumugi::getFileMemory(buffer, capacity);
}
void freeMemory(void* block) {
  tsumugi::freeMemory(block);
}

}  // extern "C"
