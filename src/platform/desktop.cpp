/*
 * Starts external programs with posix_spawn, picks a Chinese-capable font through fontconfig,
 * reads display DPI and manages a custom SDL cursor. The cursor and the surface it was made from
 * are held together and freed together by clearCursorImage, which setCursorImage calls before
 * installing a new one. Headless, spawning only logs the command and cursor images only set a
 * flag.
 */
#include "platform/desktop.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/video.h"

extern char** environ;

namespace tsumugi::platform {
namespace {

SDL_Cursor* customCursor = nullptr;
SDL_Surface* customSurface = nullptr;
// Headless runs draw no pointer: a cursor picture is accepted and only remembered as set.
bool headlessCursorSet = false;

Result<void> spawn(const std::string& file, const std::vector<std::string>& args, bool search) {
  // Headless output is one line such as "[start] xdg-open saves", the arguments joined by spaces.
  if (headlessVideo()) {
    std::string line = "[start]";
    for (const std::string& a : args) line += " " + a;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return success();
  }
  std::vector<char*> argv;
  // argv points into the strings of args, which outlive the spawn call, and ends with the null
  // entry posix_spawn needs.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the file up on PATH, posix_spawn runs the exact path; both return an error
  // number rather than setting errno, hence strerror(rc). The child is never waited for.
  int rc = search ? posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ)
                  : posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{file + ": " + std::strerror(rc)};
  return success();
}

}  // namespace

Result<void> openFolder(const std::filesystem::path& folder) {
  return spawn("xdg-open", {"xdg-open", folder.string()}, true);
}

Result<void> startProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
  // The program's own path becomes argv[0], followed by the caller's arguments.
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return spawn(program.string(), args, false);
}

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to an executable regular file counts.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::string interfaceFontFile(int& faceIndex) {
  faceIndex = 0;
  if (!FcInit()) return {};
  std::string out;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
  if (!pattern) return {};
  // FcFontMatch returns the closest font even when it lacks the language, hence the coverage check
  // below.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    FcLangSet* langs = nullptr;
    // Only a font that really covers the texts: a fallback without Chinese would draw boxes.
    bool covers =
        FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang;
    // The file string belongs to match, so it is copied into out before match is destroyed;
    // faceIndex stays 0 when no index is given.
    if (covers && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      out = reinterpret_cast<const char*>(file);
      int index = 0;
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) faceIndex = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

void displayDpiScale(double& x, double& y) {
  x = y = 1.0;
  float d = 0, h = 0, v = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, &d, &h, &v) != 0) return;
  // A 144 dpi display gives 1.5; zero or failed readings keep 1.
  if (h > 0) x = h / 96.0;
  if (v > 0) y = v / 96.0;
}

Result<void> setCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY) {
  // Cursor files stop at 256 pixels; a picture made from an image may be larger.
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024) {
    return Error{"cursor size " + std::to_string(width) + " x " + std::to_string(height)};
  }
  if (headlessVideo()) {
    clearCursorImage();
    headlessCursorSet = true;
    return success();
  }
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return Error{std::string("CreateAlphaCursor ") + SDL_GetError()};
  // Rows are copied one at a time because the surface's pitch may be wider than width × 4 bytes.
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                rgba + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
  }
  // hotX 40 on a 32-pixel-wide cursor becomes 31.
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1),
                                             std::clamp(hotY, 0, height - 1));
  if (!cursor) {
    std::string why = SDL_GetError();
    SDL_FreeSurface(surface);
    return Error{"CreateAlphaCursor " + why};
  }
  // The old cursor is freed only after the new one exists, so a failure above leaves it in place.
  clearCursorImage();
  customCursor = cursor;
  customSurface = surface;
  SDL_SetCursor(customCursor);
  return success();
}

void clearCursorImage() {
  headlessCursorSet = false;
  if (customCursor) {
    // The default cursor is made current before the custom one is freed, so SDL never holds a
    // freed cursor.
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(customCursor);
    customCursor = nullptr;
  }
  if (customSurface) {
    SDL_FreeSurface(customSurface);
    customSurface = nullptr;
  }
}

bool cursorImageSet() {
  return customCursor != nullptr || headlessCursorSet;
}

}  // namespace tsumugi::platform
