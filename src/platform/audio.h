// The audio device and the capture file. The device is one SDL audio stream of 16-bit stereo
// at the output rate; it pulls mixed frames from the one callback the sound subsystem installs
// (our own mixer), on SDL's audio thread. The capture writer stores the same frames as a WAV
// file so that a run's sound can be checked sample by sample.
// Open and close on the main thread; the pull callback runs on the audio thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/result.h"

namespace tsumugi::platform {

// Fills `frames` interleaved stereo frames (2 × int16 each) into out.
using AudioPull = std::function<void(int16_t* out, int frames)>;

// Opens the default output device at `rate` Hz, 16-bit stereo, and starts pulling. SDL's audio
// starts here on first use (after initSdl). The sound libraries' own error lines never reach
// the terminal; the error says why no output opened.
Result<void> openAudioOutput(int rate, AudioPull pull);
// Stops the device; after it returns the pull callback is no longer running.
void closeAudioOutput();
bool audioOutputOpen();
// The SDL audio device id (an SDL_AudioDeviceID) while the output is open, else 0.
uint32_t audioOutputDevice();

// Writes 16-bit stereo frames at a fixed rate into a WAV file as they come; the header's sizes
// are completed by finish() (and by the destructor).
class WavCapture {
 public:
  WavCapture() = default;
  WavCapture(const WavCapture&) = delete;
  WavCapture& operator=(const WavCapture&) = delete;
  ~WavCapture() { finish(); }

  Result<void> open(const std::filesystem::path& path, int rate);
  void write(std::span<const int16_t> samples);
  void finish();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
};

}  // namespace tsumugi::platform
