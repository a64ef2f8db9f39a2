// The script's view of sound: the sd_ commands over the device's 30 channels, the volume
// categories and their settings, delayed commands (run by the frame commit and by waits),
// what sound commands do while the interpreter fast-forwards to a saved line, the voice
// preload, and the engine side of the sound exports. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "script/command_registry.h"

namespace tsumugi::sound {

// How the engine was started: where the mixed output is captured (empty: nowhere) and whether
// an audio stream may be opened at all. Set by start-up before any script runs.
void setEngineAudioOptions(std::filesystem::path capturePath, bool openOutput);

// The channel index ranges that form the volume categories.
enum class Category { kNone, kBgm, kSe, kSysSe, kSysVo, kVoice };
Category categoryOf(int channel);

// Re-applies the volume and mute settings of every category and the master to the channels,
// and the ducking settings to the device (after a settings change).
void applySoundSettings();

// sd_create: the device and its channels (the decoder is built in; nothing is searched).
void sdCreate();
// The one-call play: 0, or −1 when the file did not load (the own language's optional ninth
// argument receives it).
int sd(int channel, std::string_view file, int fade, int delay, int volume, int pan, int loops,
       int64_t start);
void sdLoad(int channel, std::string_view file);
void sdPlay(int channel, int fade, int volume, int pan, int loops, int64_t start);
void sdStop(int channel, int fade, int delay);
void sdPause(int channel, int flag);
void sdVolume(int channel, int volume, int fade);
void sdVolume2(int channel, int volume, int fade);
void sdPanpot(int channel, int pan, int fade);
int sdStatus(int channel);
std::string sdGetFile(int channel);
void sdSeekTime(int channel, int64_t ms);
void sdSeekSample(int channel, int64_t sample);
// Positions and lengths as the script reads them: 32-bit (a longer one wraps).
int32_t sdNowTime(int channel);
int32_t sdNowSample(int channel);
int32_t sdTotalTime(int channel);
int32_t sdTotalSample(int channel);
void sdLoopSample(int channel, int64_t start, int64_t loopStart, int64_t loopEnd);
void sdLoopTime(int channel, int64_t start, int64_t loopStart, int64_t loopEnd);

// Runs every delayed command whose time has come (the frame commit's tail and waits).
void runDueSoundCommands();
// Loads the voices named in the next text line's name tag into the sound cache.
void lookahead2();
// After a fast-forward: the looping channels it recorded play again.
void fastForwardEnded();

// The engine side of the exports getVolumeMute and getSound*: pointers to a pair of settings,
// kind 0 StreamBufferSize and GlobalFocus, 1 master, 2 movie, 3 BGM, 4 SE, 5 system SE,
// 6 voice, 7 system voice. Either out argument may be null; other kinds store nothing and give
// false. (The exports sd, sd_status and sd_stop are sd, sdStatus and sdStop above.)
bool volumeMuteSettings(int kind, int32_t** volume, int32_t** enable);

// The snapshot part of the BGM and SE channels 1-9, "Sound%d": a channel with a file and passes
// left (file, passes + 1 with 0 endless, volume, pan, the sample heard, the paused position),
// or a delayed play waiting on it (file, loops, volume, pan, start). A restore plays each saved
// channel again from its sample with a 1000 ms fade-in (its delayed command dropped), paused
// again where it was paused; a channel the snapshot does not name is left as it is.
void writeSoundChannels(core::SnapshotWriter& out);
void restoreSoundChannels(const core::Snapshot& in, core::RestoreContext& context);
// A restore begins: every delayed command is dropped, on every channel.
void dropDelayedSoundCommands();

// Shut-down and tests: channels released, device gone, pending commands dropped.
void resetSound();

// The sound family of the command table: the sd_ commands and lookahead2.
std::span<const script::CommandRow> soundCommands();
// The sound settings family: the categories' volume and mute setters (which apply at once),
// the ducking and the voice settings, each with its getter.
std::span<const script::CommandRow> soundSettingCommands();

}  // namespace tsumugi::sound
