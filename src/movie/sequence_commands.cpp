/*
 * Keeps a table from sprite number to a movie entry and drives it from the sp_ani command, the
 * per-frame update and snapshots. sp_ani drops any earlier entry for the sprite. It then either
 * opens the movie, gives the sprite a blank picture, loads any embedded sound onto channel 0 and
 * starts decoding, or, while the interpreter fast-forwards, stores a placeholder with no sequence
 * that startWaitingSequences starts later. updateSequences checks that each sprite still shows its
 * movie, advances the decoder, restarts the sound at each new pass and writes the due frame into
 * the sprite's image. writeSequences and restoreSequence carry entries through snapshots as
 * numbered "ImageF" fields.
 */
#include "movie/sequence_commands.h"

#include <map>

#include "core/errors.h"
#include "graphics/sprite.h"
#include "graphics/sprite_snapshot.h"
#include "movie/frame_sequence.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"
#include "sound/sound_data.h"
#include "sound/sound_device.h"

namespace tsumugi::movie {
namespace {

using graphics::Sprite;
using graphics::SpriteImage;
using script::command;
using script::CommandRow;

// The channel a movie's embedded sound plays on.
constexpr int kMovieChannel = 0;

// One table row: the request sp_ani built, the sprite options it passed, and the sound state.
// soundStarted is cleared at every new pass so that the sound restarts with the pictures.
struct Entry {
  SequenceRequest request;
  uint32_t options = 0;
  std::unique_ptr<FrameSequence> sequence;  // null for a fast-forward placeholder
  bool hasSound = false;
  bool soundStarted = false;
};

std::map<int, Entry>& entries() {
  // Created on first use and never deleted, so the table is never destroyed at program exit.
  static auto* table = new std::map<int, Entry>;
  return *table;
}

// The message starts with the sprite number: for sprite 3 the text is "3" followed by the engine
// text.
void reportNumbered(int n, std::u8string_view text) {
  core::errorc(std::to_string(n) + platform::engineText(text), 1);
}

sound::SoundChannel* movieChannel() {
  sound::SoundDevice* d = sound::soundDevice();
  // Null when there is no sound device; each caller then leaves the sound out.
  return d ? &d->channel(kMovieChannel) : nullptr;
}

// Ends a sequence: its thread joined, its buffers freed. The sound stops with it unless the
// movie reached its end by itself.
void drop(int n, bool stopSound) {
  auto it = entries().find(n);
  if (it == entries().end()) return;
  if (stopSound && it->second.hasSound) {
    sound::SoundChannel* c = movieChannel();
    // The channel is stopped only while it still holds this movie's file name, so a sound loaded
    // there since keeps playing.
    if (c && c->fileName() == it->second.request.fileName) c->stop(0);
  }
  if (it->second.sequence) it->second.sequence->stop();
  entries().erase(it);
}

// The sound starts where the pictures are: at `offsetMs` into the movie.
void playSound(Entry& e, uint32_t offsetMs) {
  sound::SoundChannel* c = movieChannel();
  // If the channel now holds another file, soundStarted stays false and the next update tries
  // again.
  if (c == nullptr || c->fileName() != e.request.fileName) return;
  // Milliseconds become a sample index, for example 1500 ms at 44100 Hz gives 66150; the 64-bit
  // product keeps offset times rate from overflowing.
  const int64_t sample = int64_t{offsetMs} * c->sampleRate() / 1000;
  c->play(1, 0, sample);
  e.soundStarted = true;
}

bool loadSound(Entry& e) {
  sound::SoundChannel* c = movieChannel();
  if (c == nullptr) return true;  // no sound device (sd_create not run): pictures only
  auto data = sound::makeSoundData(e.sequence->soundBytes());
  if (!c->load(e.request.fileName, data)) {
    core::errorc(e.request.fileName + platform::engineText(u8" が開けませんでした"), 1);
    return false;
  }
  c->setVolume(100, 0);
  e.hasSound = true;
  return true;
}

// The sequence's first picture: a blank image of the movie's size in the back slot, with the
// front's properties carried over.
bool setUpSprite(int n, const Entry& e, int width, int height) {
  ImagePtr blank = makeImage(width, height, 32);
  // Every pixel is zeroed before the image is handed to the sprite.
  if (blank) std::fill(blank->pixels, blank->pixels + size_t(width) * height, 0u);
  if (!blank || !graphics::spriteTakeImage(n, std::move(blank), 0, e.options, 1)) {
    reportNumbered(n, u8" テクスチャが作れませんでした");
    return false;
  }
  Sprite& s = *graphics::spriteAt(n);
  s.fileName = e.request.fileName;
  s.sourceKind = graphics::kSourceSequence;
  return true;
}

// Steps 4 to 8 of sp_ani: the movie opened, the sprite set up, the sound loaded, the decoding
// started.
bool startSequence(int n, Entry entry, uint32_t delay) {
  Sprite& s = *graphics::spriteAt(n);
  // A failed open marks the sprite for deletion; an error with empty text is not reported.
  auto opened = FrameSequence::open(entry.request);
  if (!opened) {
    if (!opened.error().empty()) core::errorc(opened.error(), 1);
    s.pending |= graphics::kPendingDelete;
    return false;
  }
  const MovieHeader& h = (*opened)->header();
  const int kind = entry.request.kind;
  // Non-Theora movies accept kinds 0, 1, 2 and 4 only, and kind 4 is then refused below; a Theora
  // movie accepts any kind.
  if (h.container != Container::Thor && kind != 0 && kind != 1 && kind != 2 && kind != 4) {
    reportNumbered(n, u8" 動画の種類が不正です");
    s.pending |= graphics::kPendingDelete;
    return false;
  }
  if (h.container != Container::Thor && kind == 4) {
    // Kind 4 is the Theora decoder; a Motion-JPEG movie needs one of the frame threads.
    core::errorc(
        std::to_string(n) + platform::engineText(u8" 動画形式が不正です ") + fourccHex(h.magic), 1);
    s.pending |= graphics::kPendingDelete;
    return false;
  }
  if (!setUpSprite(n, entry, h.width, h.height)) return false;
  entry.sequence = std::move(*opened);
  // The entry enters the table only once the sprite is set up; from here on, e refers to the
  // stored row.
  Entry& e = entries()[n] = std::move(entry);
  // A sound that fails to load ends the whole sequence: the decoder is stopped and the row
  // removed. The sprite keeps its blank picture and is not marked for deletion.
  if (h.soundSize != 0 && !loadSound(e)) {
    e.sequence->stop();
    e.sequence.reset();
    entries().erase(n);
    return false;
  }
  // Pictures are timed from now plus the delay; updateSequences starts the sound only once the
  // clock reaches that start.
  e.sequence->begin(platform::timeGetTime() + delay);
  return true;
}

void spAni(int32_t n, std::string_view file, int32_t options, int32_t loops, int32_t kind,
           std::optional<int32_t> fps, std::optional<int32_t> delay) {
  Sprite* s = graphics::spriteAt(n);
  if (s == nullptr) {
    reportNumbered(n, u8" スプライト番号が不正です");
    return;
  }
  if (file.size() > graphics::kSpriteNameLimit) {
    core::errorc(
        std::string(file.substr(0, 64)) + platform::engineText(u8"… ファイル名が長すぎます"), 1);
    return;
  }
  // A sprite flagged commitFirst is deleted and committed at once, before the new movie takes its
  // place.
  if (s->commitFirst) {
    s->pending = graphics::kPendingDelete;
    graphics::spriteCommitOne(n);
  }
  // Any sequence already on this sprite ends here and its sound stops.
  drop(n, true);
  Entry e;
  e.request.sprite = n;
  e.request.fileName = std::string(file);
  // Negative loops and fps are stored as 0.
  e.request.loops = std::max(0, loops);
  e.request.kind = kind;
  e.request.fps = uint32_t(std::max(0, fps.value_or(0)));
  e.request.colourAdjust = s->colourAdjust;
  e.options = uint32_t(options);
  if (script::fastForwarding()) {
    // No file is read: a blank placeholder keeps the sprite's place until the saved line is
    // reached, then the sequence starts from its beginning.
    if (!setUpSprite(n, e, 1, 1)) return;
    entries()[n] = std::move(e);
    return;
  }
  startSequence(n, std::move(e), uint32_t(std::max(0, delay.value_or(0))));
}


// theora_create: Theora is built in, so there is nothing to load.
void theoraCreate() {}

// Rebuilds sprite n's movie from its "ImageF" field by running sp_ani again with the saved loops,
// kind and fps and no delay. Frame count, duration and sound size are read only to keep the field
// order. Returns whether the sprite has an entry afterwards; a fast-forward placeholder counts.
bool restoreSequence(int n, const std::string& file, uint32_t flags, const core::Snapshot& in,
                     core::RestoreContext& context) {
  const std::string key = core::numberedKey("ImageF", n);
  core::SnapshotFields f(in, key, context);
  if (!f.found()) {
    context.note(key + ": missing, so sprite " + std::to_string(n) + "'s movie is not restored");
    return false;
  }
  int32_t loops = 1, kind = 0, fps = 0;
  uint32_t frames = 0, duration = 0, soundSize = 0;
  // The field order must match writeSequences.
  f.decimal(loops).decimal(kind).unsignedDecimal(frames).unsignedDecimal(duration);
  f.unsignedDecimal(soundSize).decimal(fps);
  spAni(n, file, int32_t(flags), loops, kind, fps, 0);
  auto it = entries().find(n);
  return it != entries().end();
}

void resetMovies() {
  while (!entries().empty()) drop(entries().begin()->first, false);
  FrameSequence::setDecodeDelayForTests(0);
  graphics::setSequenceRestorer(restoreSequence);
}

// The EffectSkip setting freezes sprites of the message window's layer (bit 1) or all others
// (bit 0).
bool frozenLayer(const SpriteImage& slot) {
  const int skip = settings::gameSettings().EffectSkip;
  const bool messageLayer = (slot.p.flags & graphics::kFlagMessageLayer) != 0;
  // Bit value 2 freezes message-layer sprites and bit value 1 all others; EffectSkip 3 freezes
  // every sprite, and 1 freezes only those outside the message layer.
  return (skip & (messageLayer ? 2 : 1)) != 0;
}

constexpr CommandRow kMovieCommands[] = {
    command<spAni>("sp_ani"),
    command<theoraCreate>("theora_create"),
};

constexpr core::ModuleReset kMovieResets[] = {
    {"frame sequences", resetMovies},
};

}  // namespace

std::span<const CommandRow> movieCommands() {
  return kMovieCommands;
}

std::span<const core::ModuleReset> movieResets() {
  return kMovieResets;
}

// Numbers are collected first because each placeholder is erased and startSequence inserts again.
// A placeholder whose sprite no longer shows that file is dropped and not started.
void startWaitingSequences() {
  std::vector<int> waiting;
  for (const auto& [n, e] : entries()) {
    if (!e.sequence) waiting.push_back(n);
  }
  for (int n : waiting) {
    Entry e = std::move(entries()[n]);
    entries().erase(n);
    Sprite& s = *graphics::spriteAt(n);
    if (s.sourceKind != graphics::kSourceSequence || s.fileName != e.request.fileName) continue;
    startSequence(n, std::move(e), 0);
  }
}

bool hasFrameSequence(int n) {
  return entries().contains(n);
}

int sequenceCount() {
  return int(entries().size());
}

std::optional<SequenceState> sequenceState(int n) {
  auto it = entries().find(n);
  if (it == entries().end() || !it->second.sequence) return std::nullopt;
  const FrameSequence& s = *it->second.sequence;
  return SequenceState{s.lastFrame(), s.framesShown(), s.loops(), s.start()};
}

// Numbers are gathered before the loop because drop erases rows while the loop runs. Placeholders
// have no sequence and are not updated.
void updateSequences() {
  const uint32_t now = platform::timeGetTime();
  std::vector<int> numbers;
  for (const auto& [n, e] : entries()) {
    if (e.sequence) numbers.push_back(n);
  }
  for (int n : numbers) {
    Entry& e = entries()[n];
    Sprite& s = *graphics::spriteAt(n);
    if (s.sourceKind != graphics::kSourceSequence || s.fileName != e.request.fileName) {
      // Deleted or replaced by another picture.
      drop(n, true);
      continue;
    }
    // A sprite with no first slot or with no file name is reported and deleted along with its
    // sequence.
    if (s.slots[0] == nullptr || s.fileName.empty()) {
      reportNumbered(n, u8" 画像が読み込まれていません(ifList)");
      s.pending |= graphics::kPendingDelete;
      drop(n, true);
      continue;
    }
    // Faults come from the decode thread; they are reported here on the main thread and playback
    // goes on.
    if (std::string fault = e.sequence->takeFault(); !fault.empty()) core::errord(fault, 1);
    SpriteImage* slot = s.currentSlot();
    FrameSequence::Shown shown;
    const bool frozen = slot != nullptr && frozenLayer(*slot);
    // A movie that ends by itself deletes its sprite but leaves its sound playing.
    if (e.sequence->update(now, frozen, shown) == FrameSequence::Update::kEnded) {
      s.pending |= graphics::kPendingDelete;
      drop(n, false);
      continue;
    }
    if (e.hasSound) {
      const uint32_t start = e.sequence->start();
      if (shown.passStarted) e.soundStarted = false;
      // The signed difference survives clock wraparound: a start 10 ms after now gives -10, so the
      // sound waits.
      if (!e.soundStarted && int32_t(now - start) >= 0) playSound(e, now - start);
    }
    // The frame is written only when the decoder has one due and the current slot holds an image;
    // the slot is then flagged as changed.
    if (shown.frame != nullptr && slot != nullptr && !slot->image.empty()) {
      if (auto written = graphics::rewriteImage(slot->image, *shown.frame); written) {
        slot->changed = true;
      }
    }
  }
}

void writeSequences(core::SnapshotWriter& out) {
  for (auto& [n, e] : entries()) {
    Sprite& s = *graphics::spriteAt(n);
    // Sprites whose first slot carries kFlagNotSaved get no "ImageF" field.
    if (s.slots[0] != nullptr && (s.slots[0]->p.flags & graphics::kFlagNotSaved) != 0) continue;
    // A placeholder saves its requested loops and zero for the frame count, duration and sound
    // size.
    int32_t loops = e.sequence ? e.sequence->loops() : e.request.loops;
    int32_t kind = e.request.kind;
    uint32_t frames = 0, duration = 0, soundSize = 0;
    int32_t fps = int32_t(e.request.fps);
    if (e.sequence) {
      const MovieHeader& h = e.sequence->header();
      frames = h.frameCount;
      duration = h.durationMs;
      soundSize = h.soundSize;
    }
    core::SnapshotFields f(out, core::numberedKey("ImageF", n));
    f.decimal(loops).decimal(kind).unsignedDecimal(frames).unsignedDecimal(duration);
    f.unsignedDecimal(soundSize).decimal(fps);
  }
}

}  // namespace tsumugi::movie
