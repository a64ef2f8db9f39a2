// The gain law shared by every channel: volumes and pan in the script's units become
// attenuations in hundredths of a decibel, and those become linear factors for the mixer.
// Pure functions: any thread.
#pragma once

#include <cmath>

namespace tsumugi::sound {

inline constexpr int kSilentHundredthsDb = -10000;

// mix = category enable × category volume × master enable × master volume / 100 (integer).
inline int mixValue(int categoryEnable, int categoryVolume, int masterEnable, int masterVolume) {
  return categoryEnable * categoryVolume * masterEnable * masterVolume / 100;
}

// The attenuation for a volume, second volume (both 0–100, real while fading) and mix (0–100):
// silence below an amplitude of 0.005, else 20·log10(amplitude) in hundredths of a decibel.
inline int volumeHundredthsDb(double volume, double second, int mix) {
  const double a = volume * second / 100.0 * mix / 10000.0;
  if (a < 0.005) return kSilentHundredthsDb;
  return static_cast<int>(std::trunc(std::log10(a) * 2000.0));
}

// Pan −100 (left only) … 100 (right only) as a balance in hundredths of a decibel: negative
// values attenuate the right side, positive ones the left.
inline int panHundredthsDb(double pan) {
  if (pan < 0) {
    if (pan < -99.995) return kSilentHundredthsDb;
    return static_cast<int>(std::trunc(std::log10((pan + 100.0) / 100.0) * 2000.0));
  }
  if (pan > 99.995) return -kSilentHundredthsDb;
  return static_cast<int>(std::trunc(-std::log10((100.0 - pan) / 100.0) * 2000.0));
}

inline float linearGain(int hundredthsDb) {
  if (hundredthsDb <= kSilentHundredthsDb) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

struct StereoGain {
  float left = 0;
  float right = 0;
};

inline StereoGain stereoGain(int volumeDb, int panDb) {
  const float g = linearGain(volumeDb);
  return {panDb > 0 ? g * linearGain(-panDb) : g, panDb < 0 ? g * linearGain(panDb) : g};
}

}  // namespace tsumugi::sound
