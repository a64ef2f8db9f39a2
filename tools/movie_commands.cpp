// tsumugi-tool movie, and the movie half of info: writes the three movie containers the engine
// plays from pictures, and describes a movie file as the engine reads it (its header, the walk
// over its frame chunks or its Theora stream, and its embedded sound).
#include <cstdio>
#include <string>

#include "image/codecs.h"
#include "movie/movie_file.h"
#include "movie/movie_writer.h"
#include "movie/theora_reader.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

// Largest file read for any input, whether sound or frame: 2^30 bytes.
constexpr uint64_t kMaxInputFile = uint64_t{1} << 30;

constexpr std::string_view kMovieHelp =
    "Usage: tsumugi-tool movie --format mjpg|thor|avi (--fps N | --duration MS)\n"
    "                          [--sound FILE] [--frames jpeg|png] [--quality N] -o OUT\n"
    "                          FRAME...\n"
    "\n"
    "Writes a movie the engine plays in a sprite (sp_ani) from pictures in any format the\n"
    "engine reads, all of one size (at most 4096x4096), in the order given:\n"
    "\n"
    "  mjpg  the engine's Motion-JPEG container: JPEG frames (or PNG with --frames png)\n"
    "  thor  the engine's Theora container: one Theora stream (4:2:0)\n"
    "  avi   an AVI with Motion-JPEG video, laid out as older players expect it\n"
    "\n"
    "  --fps N         frames per second; or\n"
    "  --duration MS   the whole movie's length in milliseconds\n"
    "  --sound FILE    an Ogg Vorbis or PCM WAVE file embedded in the movie (mjpg and thor);\n"
    "                  it plays on the movie channel in step with the pictures\n"
    "  --frames KIND   jpeg (default) or png frames in an mjpg movie\n"
    "  --quality N     JPEG quality 1-100 (default 90); Theora quality is scaled from it\n"
    "\n"
    "OUT is replaced whole or not at all.\n";

// Parses one to nine decimal digits into a nonzero value; nine digits stay under 10^9, which fits
// uint32_t, so the cast never truncates. Zero, signs and blanks are errors: "0" fails and "25"
// gives 25.
Result<uint32_t> positiveNumber(std::string_view text) {
  uint64_t v = 0;
  if (text.empty() || text.size() > 9) return Error{"expected a positive number"};
  for (char c : text) {
    if (c < '0' || c > '9') return Error{"expected a positive number"};
    v = v * 10 + uint64_t(c - '0');
  }
  if (v == 0) return Error{"expected a positive number"};
  return uint32_t(v);
}

int runMovie(std::span<const std::string> args) {
  auto parsed = parseArguments(
      args, {"--format", "--fps", "--duration", "--sound", "--frames", "--quality", "-o"});
  if (!parsed) return usageError("movie", parsed.error());
  const Arguments& a = *parsed;
  movie::MovieWriteOptions o;
  const auto format = a.option("--format");
  // An absent --format compares unequal to all three texts and falls through to the error.
  if (format == "mjpg") {
    o.container = movie::Container::Mjpg;
  } else if (format == "thor") {
    o.container = movie::Container::Thor;
  } else if (format == "avi") {
    o.container = movie::Container::Avi;
  } else {
    return usageError("movie", "--format must be mjpg, thor or avi");
  }
  const auto fps = a.option("--fps");
  const auto duration = a.option("--duration");
  // Exactly one of the two must be given; equal has_value covers both the both-given and the
  // neither-given cases.
  if (fps.has_value() == duration.has_value()) {
    return usageError("movie", "give either --fps or --duration");
  }
  if (fps) {
    auto n = positiveNumber(*fps);
    if (!n) return usageError("movie", "--fps: " + n.error());
    o.fps = *n;
  } else {
    auto n = positiveNumber(*duration);
    if (!n) return usageError("movie", "--duration: " + n.error());
    o.durationMs = *n;
  }
  // When --quality is absent, o keeps what MovieWriteOptions holds. Zero is refused by
  // positiveNumber before the upper bound is checked.
  if (auto q = a.option("--quality")) {
    auto n = positiveNumber(*q);
    if (!n || *n > 100) return usageError("movie", "--quality must be 1-100");
    o.quality = int(*n);
  }
  if (auto frames = a.option("--frames")) {
    if (*frames == "png") {
      o.coding = movie::FrameCoding::kPng;
    } else if (*frames != "jpeg") {
      return usageError("movie", "--frames must be jpeg or png");
    }
  }
  const auto out = a.option("-o");
  if (!out) return usageError("movie", "-o OUT is required");
  if (a.positional.empty()) return usageError("movie", "expected at least one FRAME");
  // sound lives until the end of runMovie, past the writeMovie call.
  Bytes sound;
  if (auto s = a.option("--sound")) {
    auto bytes = platform::readWholeFile(std::string(*s), kMaxInputFile);
    if (!bytes) return fail("movie", std::string(*s) + ": " + bytes.error());
    sound = std::move(*bytes);
    o.sound = sound;
  }
  // Every FRAME is read and decoded in argument order before writing starts, and the first one
  // that fails ends the command with its path.
  std::vector<ImagePtr> frames;
  for (const std::string& path : a.positional) {
    auto bytes = platform::readWholeFile(path, kMaxInputFile);
    if (!bytes) return fail("movie", path + ": " + bytes.error());
    auto image = decodeImage(*bytes);
    if (!image) return fail("movie", path + ": " + image.error());
    frames.push_back(std::move(*image));
  }
  auto movie = movie::writeMovie(frames, o);
  if (!movie) return fail("movie", movie.error());
  if (auto written = platform::writeFileAtomic(std::string(*out), *movie); !written) {
    return fail("movie", std::string(*out) + ": " + written.error());
  }
  return kExitOk;
}

// Names embedded sound by its first four bytes; shorter data or any other magic is unknown.
std::string soundKind(std::span<const uint8_t> sound) {
  if (sound.size() >= 4 && std::equal(sound.begin(), sound.begin() + 4, "RIFF")) return "WAVE";
  if (sound.size() >= 4 && std::equal(sound.begin(), sound.begin() + 4, "OggS")) return "Ogg";
  return "unknown";
}

// Walks the frame chunks, as a decode thread would, and says how far they go.
std::string walkFrames(const movie::MovieHeader& h, movie::MovieSource& source) {
  movie::ChunkWalker walker(h, source);
  uint32_t frames = 0, repeats = 0;
  std::vector<uint8_t> scratch;
  while (true) {
    // Chunks are counted while they are frames. The first chunk of any other kind ends the walk,
    // and only kFault adds its message.
    const movie::Chunk c = walker.next();
    if (c.kind == movie::Chunk::kFrame) {
      ++frames;
      // A zero-size frame chunk repeats the previous picture and is counted both as a frame and as
      // a repeat, so 3 frame chunks with 1 repeat carried data for 2 pictures.
      if (c.size == 0) ++repeats;
      continue;
    }
    std::string text = std::to_string(frames) + " frame chunks (" + std::to_string(repeats) +
                       " repeating the previous frame)";
    if (c.kind == movie::Chunk::kFault) {
      text += ", then a damaged chunk:" + platform::engineToUtf8(c.message);
    }
    return text;
  }
}

// Decodes the Theora stream until decodeNext returns anything but kFrame. A failed open becomes
// text rather than an error exit, so info still succeeds.
std::string walkTheora(const movie::MovieHeader& h, movie::MovieSource& source) {
  auto reader = movie::TheoraReader::open(h, source);
  if (!reader) return "not a playable Theora stream: " + reader.error();
  int frames = 0;
  while (true) {
    auto step = (*reader)->decodeNext();
    if (step == movie::TheoraReader::kFrame) {
      ++frames;
      continue;
    }
    std::string text = "Theora, " + std::to_string(frames) + " frames decoded";
    if (step == movie::TheoraReader::kFault) text += ", then a damaged packet";
    return text;
  }
}

}  // namespace

// A movie is recognised by MJPG or THOR in the first four bytes, or by a RIFF whose form type at
// bytes 8-11 is "AVI ", so a RIFF WAVE is not a movie. Fewer than four bytes is never a movie.
bool isMovieFile(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  const auto magic = std::string_view(reinterpret_cast<const char*>(head.data()), 4);
  if (magic == "MJPG" || magic == "THOR") return true;
  return magic == "RIFF" && head.size() >= 12 &&
         std::string_view(reinterpret_cast<const char*>(head.data()) + 8, 4) == "AVI ";
}

int printMovieInfo(const std::string& path, Bytes bytes) {
  // The bytes move into a shared buffer so MemorySource can hold them while the walk reads frames.
  auto shared = std::make_shared<const Bytes>(std::move(bytes));
  // Only the first kHeaderWindow bytes, or the whole file if it is smaller, go to the header
  // reader, with the full size passed beside them.
  const auto head = std::span(*shared).first(std::min(shared->size(), movie::kHeaderWindow));
  const movie::HeaderRead read = movie::readMovieHeader(head, shared->size());
  if (!read.header) return fail("info", path + ": " + read.fault.reason);
  const movie::MovieHeader& h = *read.header;
  movie::MemorySource source(shared);
  const char* kind = h.container == movie::Container::Avi    ? "AVI (Motion-JPEG)"
                     : h.container == movie::Container::Thor ? "THOR (Theora)"
                                                             : "MJPG (Motion-JPEG)";
  std::printf("format: %s\n", kind);
  std::printf("size: %dx%d\n", h.width, h.height);
  std::printf("frames: %u\n", h.frameCount);
  // Without an fps the rate is derived: 30 frames over 1500 ms prints 20.000 fps.
  if (h.fps != 0) {
    std::printf("rate: %u fps\n", h.fps);
  } else {
    std::printf("rate: %.3f fps (from the duration)\n", h.frameCount * 1000.0 / h.durationMs);
  }
  std::printf("duration: %u ms\n", h.durationMs);
  if (h.soundSize != 0) {
    // The embedded sound sits at dataOffset and is soundSize bytes long; only its first four bytes
    // are looked at.
    const auto sound = std::span(*shared).subspan(h.dataOffset, h.soundSize);
    std::printf("sound: %u bytes (%s)\n", h.soundSize, soundKind(sound).c_str());
  } else {
    std::printf("sound: none\n");
  }
  // THOR goes through the Theora decoder, and MJPG and AVI through the frame chunk walk.
  const std::string walk =
      h.container == movie::Container::Thor ? walkTheora(h, source) : walkFrames(h, source);
  std::printf("stream: %s\n", walk.c_str());
  return kExitOk;
}

namespace {
constexpr ToolCommand kMovieCommands[] = {
    {"movie", "write an MJPG, THOR or AVI movie from pictures", kMovieHelp, runMovie},
};
}  // namespace

std::span<const ToolCommand> movieCommands() {
  return kMovieCommands;
}

}  // namespace tsumugi::tool
