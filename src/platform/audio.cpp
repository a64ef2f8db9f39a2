#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace tsumugi::platform {
namespace {

SDL_AudioDeviceID device = 0;
AudioPull* activePull = nullptr;

// Sound libraries print their own errors on the terminal ("ALSA lib ..." lines on a machine
// without a sound card); the engine says once, in its log, that sound is off. ALSA's lines go
// through its error handler, which is replaced for the whole run (SDL loads the same library
// later, and its hot-plug thread asks ALSA again from time to time).
void silentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(silentAlsaHandler);
  }
  // The library stays loaded: its error handler points into this program.
}

// Points the standard error stream at /dev/null while SDL starts or opens the audio device,
// for whatever else a sound library prints there. Main thread, during those calls only.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

Result<void> startAudio() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return Error{"SDL is not started"};
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return success();
  silenceAlsa();
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return Error{std::string("SDL_InitSubSystem(audio): ") + SDL_GetError()};
  }
  return success();
}

void pullCallback(void* user, Uint8* stream, int length) {
  auto* pull = static_cast<AudioPull*>(user);
  (*pull)(reinterpret_cast<int16_t*>(stream), length / 4);
}

void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Result<void> openAudioOutput(int rate, AudioPull pull) {
  closeAudioOutput();
  if (auto started = startAudio(); !started) return started;
  activePull = new AudioPull(std::move(pull));
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = pullCallback;
  want.userdata = activePull;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants behind the stream.
  {
    QuietStandardError quiet;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (device == 0) {
    delete activePull;
    activePull = nullptr;
    return Error{std::string("SDL_OpenAudioDevice: ") + SDL_GetError()};
  }
  SDL_PauseAudioDevice(device, 0);
  return success();
}

void closeAudioOutput() {
  if (device != 0) {
    SDL_CloseAudioDevice(device);
    device = 0;
  }
  delete activePull;
  activePull = nullptr;
}

bool audioOutputOpen() {
  return device != 0;
}

uint32_t audioOutputDevice() {
  return device;
}

Result<void> WavCapture::open(const std::filesystem::path& path, int rate) {
  finish();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return Error{"cannot write \"" + path.string() + "\""};
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putU32(header + 16, 16);
  header[20] = 1;  // PCM
  header[22] = 2;  // channels
  putU32(header + 24, static_cast<uint32_t>(rate));
  putU32(header + 28, static_cast<uint32_t>(rate) * 4);
  header[32] = 4;   // block align
  header[34] = 16;  // bits
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  std::fwrite(header, 1, sizeof header, file_);
  dataBytes_ = 0;
  return success();
}

void WavCapture::write(std::span<const int16_t> samples) {
  if (file_ == nullptr) return;
  // The file is little-endian; so is every machine we build for.
  std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_);
  dataBytes_ += samples.size() * sizeof(int16_t);
}

void WavCapture::finish() {
  if (file_ == nullptr) return;
  // A capture longer than the format can describe keeps its data; the sizes saturate.
  uint32_t data = dataBytes_ > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : uint32_t(dataBytes_);
  uint8_t size[4];
  putU32(size, data + 36);
  std::fseek(file_, 4, SEEK_SET);
  std::fwrite(size, 1, 4, file_);
  putU32(size, data);
  std::fseek(file_, 40, SEEK_SET);
  std::fwrite(size, 1, 4, file_);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tsumugi::platform
