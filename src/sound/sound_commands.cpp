/*
 * Carries out the script's sound commands on the device's channels. A command given a delay waits
 * in pending, one per channel, until runDueSoundCommands finds it due or a later command for that
 * channel runs it first through flushPending. While the script fast-forwards, commands stop
 * channels instead of playing them, and memos keeps what each channel last played so
 * fastForwardEnded can bring endless sounds back. Snapshots save and restore channels 1–9, delayed
 * plays included. The setting commands store a value and then recompute every channel's mix
 * through applySoundSettings.
 */
#include "sound/sound_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "resources/double_byte.h"
#include "resources/file_loading.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"
#include "sound/sound_device.h"

namespace tsumugi::sound {
namespace {

// A delayed command: a play when the file is named, else a stop.
struct PendingSound {
  std::string file;
  // The timeGetTime value at which the command runs.
  uint32_t due = 0;
  int fade = 0;
  int volume = 100;
  int pan = 0;
  // Passes as sd takes them; 0 is endless.
  int loops = 1;
  int64_t start = 0;
};

// What a channel was last asked to play, so that a fast-forward can bring looping sounds back.
struct ChannelMemo {
  std::string file;
  int volume = 100;
  int pan = 0;
  // Set only for a play with loops 0, and fastForwardEnded restarts only memos with this set.
  bool endless = false;
};

std::filesystem::path capturePath;
bool openOutput = true;
// At most one delayed command per channel, keyed by channel number.
std::map<int, PendingSound> pending;
ChannelMemo memos[kChannelCount];
// Keeps a missing device from being reported on every command until the device is created again.
bool reportedNoDevice = false;

void report(std::string_view message) {
  core::errorc(message, 1);
}

bool fastForwarding() {
  return script::fastForwarding();
}

// The channel, or null after reporting a bad number or a missing device.
SoundChannel* channelAt(int index) {
  if (index < 0 || index >= kChannelCount) {
    report(platform::engineText(u8"チャンネル番号が不正です ") + std::to_string(index));
    return nullptr;
  }
  SoundDevice* d = soundDevice();
  if (d == nullptr) {
    if (!reportedNoDevice) report(platform::engineText(u8"サウンドが作成されていません"));
    reportedNoDevice = true;
    return nullptr;
  }
  return &d->channel(index);
}

void playLoaded(int index, SoundChannel& c, int fade, int volume, int pan, int loops,
                int64_t start) {
  // Volume and pan are set without a fade first, because play's fade-in heads for the volume
  // target just set and starts from silence.
  c.setVolume(volume, 0);
  c.setPan(pan, 0);
  c.play(loops, fade, start);
  memos[index] = {c.fileName(), volume, pan, loops == 0};
}

bool loadInto(int index, std::string_view file) {
  // Callers check for the device first, through channelAt or before reaching flushPending.
  SoundDevice& d = *soundDevice();
  if (!d.loadChannel(index, file)) return false;
  const auto& s = settings::gameSettings();
  const Category category = categoryOf(index);
  // BGM channels get BgmMax and SE channels SeMax as their second volume; channels in other
  // categories keep theirs.
  if (category == Category::kBgm) d.channel(index).setSecondVolume(s.BgmMax, 0);
  if (category == Category::kSe) d.channel(index).setSecondVolume(s.SeMax, 0);
  return true;
}

void stopNow(int index, SoundChannel& c, int fade) {
  // The name is cleared at once, so sd_getFile answers empty even while a fade-out still sounds;
  // clearing the memo keeps the end of a fast-forward from restarting the sound.
  c.clearFileName();
  c.stop(fade);
  memos[index] = {};
}

// Runs a channel's delayed command now, if it has one.
void flushPending(int index) {
  auto it = pending.find(index);
  if (it == pending.end()) return;
  // The command is taken out and erased before it runs, so it runs only once, even when its load
  // fails.
  PendingSound p = std::move(it->second);
  pending.erase(it);
  SoundChannel& c = soundDevice()->channel(index);
  if (p.file.empty()) {
    stopNow(index, c, p.fade);
  } else if (loadInto(index, p.file)) {
    playLoaded(index, c, p.fade, p.volume, p.pan, p.loops, p.start);
  }
}

}  // namespace

void setEngineAudioOptions(std::filesystem::path path, bool output) {
  capturePath = std::move(path);
  openOutput = output;
}

Category categoryOf(int channel) {
  // Channel 0 and numbers past 29 fall in no category and mix at full category volume.
  if (channel >= 1 && channel <= 2) return Category::kBgm;
  if (channel >= 3 && channel <= 9) return Category::kSe;
  if (channel >= 10 && channel <= 14) return Category::kSysSe;
  if (channel >= 15 && channel <= 19) return Category::kSysVo;
  if (channel >= 20 && channel <= 29) return Category::kVoice;
  return Category::kNone;
}

void applySoundSettings() {
  SoundDevice* d = soundDevice();
  if (d == nullptr) return;
  const auto& s = settings::gameSettings();
  for (int i = 0; i < kChannelCount; ++i) {
    // The defaults for kNone leave only the master values to apply.
    int volume = 100, enable = 1;
    switch (categoryOf(i)) {
      case Category::kBgm:
        volume = s.BgmVolume, enable = s.BgmMute;
        break;
      case Category::kSe:
        volume = s.SeVolume, enable = s.SeMute;
        break;
      case Category::kSysSe:
        volume = s.SysSeVolume, enable = s.SysSeMute;
        break;
      case Category::kSysVo:
        volume = s.SysVoVolume, enable = s.SysVoMute;
        break;
      case Category::kVoice:
        volume = s.VoVolume, enable = s.VoMute;
        break;
      case Category::kNone:
        break;
    }
    // The Mute fields act as enables here: a nonzero value lets the category sound. Example:
    // enable 1, volume 80, master enable 1 and master volume 50 give a mix of 1×80×1×50/100 = 40.
    d->channel(i).setMix(mixValue(enable != 0, std::clamp(volume, 0, 100), s.MasterMute != 0,
                                  std::clamp(s.MasterVolume, 0, 100)));
  }
  DuckSettings& duck = d->duck();
  duck.bgmVolDown = s.BgmVolDown;
  duck.seVolDown = s.SeVolDown;
  duck.bgmMin = s.BgmMin;
  duck.bgmMax = s.BgmMax;
  duck.seMin = s.SeMin;
  duck.seMax = s.SeMax;
  // A negative fade time becomes 0.
  duck.fadeMs = std::max(0, s.FadeVolDown);
  d->setGlobalFocus(s.GlobalFocus != 0);
  d->setStreamBufferKb(s.StreamBufferSize);
}

void sdCreate() {
  DeviceOptions o;
  o.openOutput = openOutput;
  o.capturePath = capturePath;
  o.loadBytes = loadResource;
  o.report = report;
  // Delayed commands and memos from an earlier device are dropped before the new one is created,
  // and the missing-device report is armed again afterwards.
  pending.clear();
  for (auto& m : memos) m = {};
  (void)createSoundDevice(std::move(o));
  reportedNoDevice = false;
  applySoundSettings();
}

int sd(int channel, std::string_view file, int fade, int delay, int volume, int pan, int loops,
       int64_t start) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return -1;
  // A delayed command already waiting on this channel runs now, so this command follows it instead
  // of being queued behind it.
  flushPending(channel);
  if (fastForwarding()) {
    // While fast-forwarding nothing plays: the channel stops, and only an endless sound is
    // remembered so it can be restarted when the fast-forward ends.
    stopNow(channel, *c, 0);
    if (loops == 0) memos[channel] = {std::string(file), volume, pan, true};
    return 0;
  }
  // A delayed play waits in pending with its due time. The result is 0 on success and −1 for a bad
  // channel or a failed load.
  if (delay != 0) {
    pending[channel] = {std::string(file),
                        platform::timeGetTime() + uint32_t(delay),
                        fade,
                        volume,
                        pan,
                        loops,
                        start};
    return 0;
  }
  if (!loadInto(channel, file)) return -1;
  playLoaded(channel, *c, fade, volume, pan, loops, start);
  return 0;
}

void sdLoad(int channel, std::string_view file) {
  SoundChannel* c = channelAt(channel);
  // Loads are skipped while fast-forwarding.
  if (c == nullptr || fastForwarding()) return;
  flushPending(channel);
  loadInto(channel, file);
}

void sdPlay(int channel, int fade, int volume, int pan, int loops, int64_t start) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr || fastForwarding() || !c->loaded()) return;
  // From the start (or the given sample), whatever a pause or seek left behind.
  c->clearPausedPosition();
  playLoaded(channel, *c, fade, volume, pan, loops, start);
}

void sdStop(int channel, int fade, int delay) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return;
  flushPending(channel);
  if (fastForwarding()) {
    stopNow(channel, *c, 0);
  } else if (delay > 0) {
    // An empty file marks the delayed command as a stop.
    pending[channel] = {std::string(), platform::timeGetTime() + uint32_t(delay), fade};
  } else {
    stopNow(channel, *c, fade);
  }
}

void sdPause(int channel, int flag) {
  if (SoundChannel* c = channelAt(channel)) c->pause(flag != 0);
}

void sdVolume(int channel, int volume, int fade) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return;
  // The memo follows the volume even while fast-forwarding, so a restarted endless sound comes
  // back at the latest volume; the channel itself is left alone then.
  memos[channel].volume = volume;
  if (!fastForwarding()) c->setVolume(volume, fade);
}

void sdVolume2(int channel, int volume, int fade) {
  // While fast-forwarding, the second volume applies without a fade.
  if (SoundChannel* c = channelAt(channel)) c->setSecondVolume(volume, fastForwarding() ? 0 : fade);
}

void sdPanpot(int channel, int pan, int fade) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return;
  memos[channel].pan = pan;
  if (!fastForwarding()) c->setPan(pan, fade);
}

int sdStatus(int channel) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return kStopped;
  // Any delayed command, play or stop, makes the channel report 0 (kPlaying) until it runs.
  if (pending.contains(channel)) return 0;
  return c->state();
}

std::string sdGetFile(int channel) {
  SoundChannel* c = channelAt(channel);
  return c != nullptr ? c->fileName() : std::string();
}

void sdSeekTime(int channel, int64_t ms) {
  SoundChannel* c = channelAt(channel);
  // Seeks and queries ignore a channel with a delayed command, and the queries then answer 0.
  if (c != nullptr && !pending.contains(channel)) c->seekMs(ms);
}

void sdSeekSample(int channel, int64_t sample) {
  SoundChannel* c = channelAt(channel);
  if (c != nullptr && !pending.contains(channel)) c->seekSample(sample);
}

int32_t sdNowTime(int channel) {
  SoundChannel* c = channelAt(channel);
  // Positions and totals are narrowed to 32 bits for the script.
  return c != nullptr && !pending.contains(channel) ? static_cast<int32_t>(c->nowMs()) : 0;
}

int32_t sdNowSample(int channel) {
  SoundChannel* c = channelAt(channel);
  return c != nullptr && !pending.contains(channel) ? static_cast<int32_t>(c->nowSample()) : 0;
}

int32_t sdTotalTime(int channel) {
  SoundChannel* c = channelAt(channel);
  return c != nullptr && !pending.contains(channel) ? static_cast<int32_t>(c->totalMs()) : 0;
}

int32_t sdTotalSample(int channel) {
  SoundChannel* c = channelAt(channel);
  return c != nullptr && !pending.contains(channel) ? static_cast<int32_t>(c->totalSamples()) : 0;
}

void sdLoopSample(int channel, int64_t start, int64_t loopStart, int64_t loopEnd) {
  if (SoundChannel* c = channelAt(channel)) c->setLoopPoints(start, loopStart, loopEnd);
}

void sdLoopTime(int channel, int64_t start, int64_t loopStart, int64_t loopEnd) {
  SoundChannel* c = channelAt(channel);
  if (c == nullptr) return;
  // Real division: the samples per millisecond keep their fraction (22.05 at 22,050 Hz).
  const double perMs = c->sampleRate() / 1000.0;
  // Example: 1,500 ms at 22,050 Hz is 33,075 samples; with nothing loaded the rate is 0 and every
  // point becomes 0.
  auto samples = [&](int64_t ms) { return static_cast<int64_t>(std::trunc(double(ms) * perMs)); };
  c->setLoopPoints(samples(start), samples(loopStart), samples(loopEnd));
}

void runDueSoundCommands() {
  if (pending.empty() || soundDevice() == nullptr) return;
  const uint32_t now = platform::timeGetTime();
  // Due channels are collected first because flushPending erases from the map being walked.
  std::vector<int> due;
  for (const auto& [index, p] : pending) {
    // The signed difference keeps the comparison right across the clock's wrap, for due times
    // within about 24 days either side.
    if (static_cast<int32_t>(now - p.due) >= 0) due.push_back(index);
  }
  for (int index : due) flushPending(index);
}

void lookahead2() {
  // With LookaHead on, scans forward from the current line, skipping empty lines and lines that
  // start with a letter or '*'. The first other line is examined and the scan ends there. Only a
  // line opening with the bytes 0xA1 0xBE is treated as a name tag.
  if (settings::gameSettings().LookaHead == 0 || soundDevice() == nullptr) return;
  for (int ahead = 1;; ++ahead) {
    const std::string* line = script::lineAhead(ahead);
    if (line == nullptr) return;
    if (line->empty()) continue;
    const auto first = static_cast<unsigned char>((*line)[0]);
    if (std::isalpha(first) || first == '*') continue;
    // The name tag: its first item names the speaker, the others the voices.
    if (line->size() < 2 || first != 0xA1 || static_cast<unsigned char>((*line)[1]) != 0xBE) return;
    std::string item;
    int index = 0;
    auto takeItem = [&] {
      if (index > 0 && !item.empty()) {
        // Item 0 is the speaker and is skipped. Example: an item v012ab is cached as
        // vo/012/v012ab.ogg, the folder being the item's second to fourth characters.
        const std::string file = "vo/" + item.substr(1, 3) + "/" + item + ".ogg";
        (void)soundDevice()->cached(file);
      }
      item.clear();
      ++index;
    };
    for (size_t i = 2; i < line->size(); ++i) {
      const auto b = static_cast<unsigned char>((*line)[i]);
      // Double-byte characters are copied whole, so a trail byte is never taken for a comma; the
      // pair 0xA1 0xBF ends the tag.
      if (isLeadByte(b) && i + 1 < line->size()) {
        if (b == 0xA1 && static_cast<unsigned char>((*line)[i + 1]) == 0xBF) break;
        item.append(*line, i, 2);
        ++i;
      } else if (b == ',') {
        takeItem();
      } else {
        item.push_back(static_cast<char>(b));
      }
    }
    // A tag without a comma names only the speaker.
    if (index > 0) takeItem();
    return;
  }
}

void fastForwardEnded() {
  SoundDevice* d = soundDevice();
  if (d == nullptr) return;
  for (int i = 0; i < kChannelCount; ++i) {
    const ChannelMemo memo = memos[i];
    if (memo.file.empty() || !memo.endless) continue;
    SoundChannel& c = d->channel(i);
    // Read before loading, because loading releases the channel and clears its paused position; a
    // channel that was paused is paused again after the restart.
    const int64_t pausedAt = c.pausedPosition();
    if (!loadInto(i, memo.file)) continue;
    // Endless sounds come back from the start point with a one-second fade-in.
    playLoaded(i, c, 1000, memo.volume, memo.pan, 0, 0);
    if (pausedAt != 0) c.pause(true);
  }
}

namespace {

// Channels 1–9 are the BGM and SE channels of categoryOf.
constexpr int kFirstSavedChannel = 1;
constexpr int kLastSavedChannel = 9;
constexpr int kRestoreFadeMs = 1000;

struct SoundLine {
  std::string file;
  int32_t loops = 0;  // passes, 0 endless
  int32_t volume = 100;
  int32_t pan = 0;
  int64_t position = 0;  // the sample to start from (0: the start point)
  int64_t paused = 0;
  bool delayed = false;  // a delayed play: five items, no paused position
};

// "Sound%d=%s,%d,%d,%d,%ld,%ld" or, for a delayed play, "Sound%d=%s,%d,%d,%d,%d".
void syncSound(core::SnapshotFields& f, SoundLine& r) {
  // One function both writes and reads the line; when reading, the paused item is always read,
  // while a delayed play is written without it.
  f.text(r.file).decimal(r.loops).decimal(r.volume).decimal(r.pan).decimal(r.position);
  if (!f.writing() || !r.delayed) f.decimal(r.paused);
}

std::string soundKey(int channel) {
  return core::numberedKey("Sound", channel);
}

// What channel i holds that a snapshot keeps; nothing for a silent channel, a sound in its last
// pass and a channel whose delayed command is a stop.
std::optional<SoundLine> savedSound(SoundDevice& d, int i) {
  if (auto p = pending.find(i); p != pending.end()) {
    if (p->second.file.empty()) return std::nullopt;
    // A delayed play is saved with its own arguments and no paused position.
    return SoundLine{
        p->second.file, p->second.loops, p->second.volume, p->second.pan, p->second.start, 0, true};
  }
  SoundChannel& c = d.channel(i);
  const int remaining = c.remainingLoops();
  if (c.fileName().empty() || remaining == 0) return std::nullopt;
  SoundLine r;
  r.file = c.fileName();
  // Converts back to play's count: 2 passes still to come save as loops 3, which play turns back
  // into 2, and endless (−1) saves as 0.
  r.loops = remaining < 0 ? 0 : remaining + 1;
  // Volume and pan come from the memo, the values last asked for, not the fade heard now.
  r.volume = memos[i].volume;
  r.pan = memos[i].pan;
  // A position is saved only while playing; otherwise the restored play starts from the start
  // point.
  r.position = c.state() == kPlaying ? c.nowSample() : 0;
  r.paused = c.pausedPosition();
  return r;
}

}  // namespace

void writeSoundChannels(core::SnapshotWriter& out) {
  SoundDevice* d = soundDevice();
  if (d == nullptr) return;
  for (int i = kFirstSavedChannel; i <= kLastSavedChannel; ++i) {
    if (std::optional<SoundLine> r = savedSound(*d, i)) {
      core::SnapshotFields f(out, soundKey(i));
      syncSound(f, *r);
    }
  }
}

void restoreSoundChannels(const core::Snapshot& in, core::RestoreContext& context) {
  for (int i = kFirstSavedChannel; i <= kLastSavedChannel; ++i) {
    SoundLine r;
    core::SnapshotFields f(in, soundKey(i), context);
    if (!f.found()) continue;
    syncSound(f, r);
    // A damaged line is skipped, and an empty file name is noted and skipped.
    if (r.file.empty() || f.damaged()) {
      if (!f.damaged()) context.note(soundKey(i) + ": no file");
      continue;
    }
    SoundChannel* c = channelAt(i);
    if (c == nullptr) continue;
    // A restored sound replaces any delayed command for the channel.
    pending.erase(i);
    // A file that does not load leaves the channel silent (the load reports it).
    if (!loadInto(i, r.file)) continue;
    playLoaded(i, *c, kRestoreFadeMs, std::clamp(r.volume, 0, 100), std::clamp(r.pan, -100, 100),
               r.loops, std::max<int64_t>(r.position, 0));
    // pause(true) stops the stream that the play just started; seekSample, no longer playing, then
    // stores the saved paused sample for the next resume.
    if (r.paused > 0) {
      c->pause(true);
      c->seekSample(r.paused);
    }
  }
}

void dropDelayedSoundCommands() {
  pending.clear();
}

// Points volume and enable at the settings pair for kinds 0–7, where kind 0 is the stream buffer
// size and global focus. Either out pointer may be null, and an unknown kind returns false and
// writes neither.
bool volumeMuteSettings(int kind, int32_t** volume, int32_t** enable) {
  auto& s = settings::gameSettings();
  std::pair<int32_t*, int32_t*> pair;
  switch (kind) {
    case 0:
      pair = {&s.StreamBufferSize, &s.GlobalFocus};
      break;
    case 1:
      pair = {&s.MasterVolume, &s.MasterMute};
      break;
    case 2:
      pair = {&s.MovieVolume, &s.MovieMute};
      break;
    case 3:
      pair = {&s.BgmVolume, &s.BgmMute};
      break;
    case 4:
      pair = {&s.SeVolume, &s.SeMute};
      break;
    case 5:
      pair = {&s.SysSeVolume, &s.SysSeMute};
      break;
    case 6:
      pair = {&s.VoVolume, &s.VoMute};
      break;
    case 7:
      pair = {&s.SysVoVolume, &s.SysVoMute};
      break;
    default:
      return false;
  }
  if (volume != nullptr) *volume = pair.first;
  if (enable != nullptr) *enable = pair.second;
  return true;
}

void resetSound() {
  // Drops delayed commands and memos before the device is destroyed.
  pending.clear();
  for (auto& m : memos) m = {};
  destroySoundDevice();
  reportedNoDevice = false;
}

namespace {

using script::command;
using G = settings::GameSettings;
using Field = int32_t G::*;

// The volume and mute setters store the setting and apply it to the channels at once.
template <Field field>
void setVolumeSetting(int32_t value) {
  // No clamping here; applySoundSettings clamps volumes to 0–100 when it builds the mix.
  settings::gameSettings().*field = value;
  applySoundSettings();
}
template <Field field>
void setSwitchSetting(int32_t value) {
  // Any nonzero value is stored as 1.
  settings::gameSettings().*field = value != 0 ? 1 : 0;
  applySoundSettings();
}
void setBgmMinMax(int32_t min, int32_t max) {
  settings::gameSettings().BgmMin = min;
  settings::gameSettings().BgmMax = max;
  applySoundSettings();
}

using settings::settingValue;
using settings::storeSwitch;

// The script's sound command names, each bound to its function.
constexpr script::CommandRow kSoundCommands[] = {
    command<sdCreate>("sd_create"),
    command<sd, script::ResultAt::LastIfGiven>("sd"),
    command<sdLoad>("sd_load"),
    command<sdPlay>("sd_play"),
    command<sdPause>("sd_pause"),
    command<sdStop>("sd_stop"),
    command<sdVolume>("sd_volume"),
    command<sdVolume2>("sd_volume2"),
    command<sdPanpot>("sd_panpot"),
    command<sdStatus>("sd_status"),
    command<sdGetFile>("sd_getFile"),
    command<sdSeekTime>("sd_seekTime"),
    command<sdNowTime>("sd_nowTime"),
    command<sdTotalTime>("sd_totalTime"),
    command<sdLoopTime>("sd_loopTime"),
    command<sdSeekSample>("sd_seekSample"),
    command<sdNowSample>("sd_nowSample"),
    command<sdTotalSample>("sd_totalSample"),
    command<sdLoopSample>("sd_loopSample"),
    command<lookahead2>("lookahead2"),
};

constexpr script::CommandRow kSoundSettingCommands[] = {
    command<setVolumeSetting<&G::MasterVolume>>("setMasterVolume"),
    command<settingValue<&G::MasterVolume>>("getMasterVolume"),
    command<setSwitchSetting<&G::MasterMute>>("setMasterMute"),
    command<settingValue<&G::MasterMute>>("getMasterMute"),
    command<setVolumeSetting<&G::BgmVolume>>("setBgmVolume"),
    command<settingValue<&G::BgmVolume>>("getBgmVolume"),
    command<setSwitchSetting<&G::BgmMute>>("setBgmMute"),
    command<settingValue<&G::BgmMute>>("getBgmMute"),
    command<setVolumeSetting<&G::SeVolume>>("setSeVolume"),
    command<settingValue<&G::SeVolume>>("getSeVolume"),
    command<setSwitchSetting<&G::SeMute>>("setSeMute"),
    command<settingValue<&G::SeMute>>("getSeMute"),
    command<setVolumeSetting<&G::SysSeVolume>>("setSysSeVolume"),
    command<settingValue<&G::SysSeVolume>>("getSysSeVolume"),
    command<setSwitchSetting<&G::SysSeMute>>("setSysSeMute"),
    command<settingValue<&G::SysSeMute>>("getSysSeMute"),
    command<setVolumeSetting<&G::VoVolume>>("setVoVolume"),
    command<settingValue<&G::VoVolume>>("getVoVolume"),
    command<setSwitchSetting<&G::VoMute>>("setVoMute"),
    command<settingValue<&G::VoMute>>("getVoMute"),
    command<setVolumeSetting<&G::SysVoVolume>>("setSysVoVolume"),
    command<settingValue<&G::SysVoVolume>>("getSysVoVolume"),
    command<setSwitchSetting<&G::SysVoMute>>("setSysVoMute"),
    command<settingValue<&G::SysVoMute>>("getSysVoMute"),
    command<setSwitchSetting<&G::BgmVolDown>>("setBgmVolDown"),
    command<settingValue<&G::BgmVolDown>>("getBgmVolDown"),
    command<setSwitchSetting<&G::SeVolDown>>("setSeVolDown"),
    command<settingValue<&G::SeVolDown>>("getSeVolDown"),
    command<setBgmMinMax>("setBgmMinMax"),
    // Stored until voices have a message window to follow.
    command<storeSwitch<&G::VoiceCancel>>("setVoiceCancel").noEffectYet(),
    command<settingValue<&G::VoiceCancel>>("getVoiceCancel"),
    command<storeSwitch<&G::VoiceWait>>("setVoiceWait").noEffectYet(),
    command<settingValue<&G::VoiceWait>>("getVoiceWait"),
};

}  // namespace

std::span<const script::CommandRow> soundCommands() {
  return kSoundCommands;
}
std::span<const script::CommandRow> soundSettingCommands() {
  return kSoundSettingCommands;
}

}  // namespace tsumugi::sound
