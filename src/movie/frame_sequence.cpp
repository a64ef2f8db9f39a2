/*
 * Plays a sprite's movie by decoding its frames on a worker thread, or on the caller's thread when
 * core::workersStepped() is set. open reads the header, streaming a loose kind 2 file or else
 * loading it whole, and builds a FrameDecoder over either chunked images or Theora packets. When
 * playsAhead holds, every frame is decoded in order into frames_, and update shows each one once
 * its time arrives. Otherwise frames land in buffers_ and are handed to update through the
 * mailbox_ index swap, and late frames are skipped. update ends passes and bumps pass_, which
 * makes the decoding side rewind; the first fault is kept until takeFault collects it.
 */
#include "movie/frame_sequence.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "graphics/sprite.h"
#include "image/codecs.h"
#include "movie/theora_reader.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "resources/file_loading.h"

namespace tsumugi::movie {
namespace {

// Sleep added by slowDecoder before each decode; it is set only through setDecodeDelayForTests,
// and zero means no delay.
std::atomic<uint32_t> decodeDelayMs{0};

// The decode thread's name in its messages, by kind.
std::string threadName(int kind) {
  // Kind 4 shares kind 2's name, so both report as "bufferThread2".
  return "bufferThread" + std::to_string(kind == 4 ? 2 : kind);
}

}  // namespace

// Turns the movie's chunks or Theora packets into pictures of the movie's size, one at a time,
// in order. Used by one thread at a time.
class FrameDecoder {
 public:
  // kRepeat is a zero-size chunk that reuses the previous picture, and kFailed is a chunk whose
  // image data did not load while the stream goes on; kEnd and kFault finish the stream. Theora
  // input yields only kFrame, kEnd or kFault.
  enum Step { kFrame, kRepeat, kFailed, kEnd, kFault };

  FrameDecoder(const MovieHeader& header, MovieSource& source, const SequenceRequest& request)
      : header_(header), source_(source), request_(request), walker_(header, source) {}

  // Called only for the Thor container; once theora_ is set, next reads Theora packets instead of
  // chunks.
  Result<void> openTheora() {
    auto reader = TheoraReader::open(header_, source_);
    if (!reader) return Error{reader.error()};
    theora_ = std::move(*reader);
    return success();
  }

  // The next frame into `into` (decoded, or only passed over when `into` is null).
  Step next(ImagePtr* into) {
    // Theora packets are decoded even when skipping; only the conversion into pixels and the
    // colour adjust are skipped when into is null.
    if (theora_) {
      const TheoraReader::Step s = theora_->decodeNext();
      if (s == TheoraReader::kEnd) return kEnd;
      if (s == TheoraReader::kFault) {
        fault_ = "uTheoraLib::decode";
        return kFault;
      }
      if (into) {
        convertYuv(theora_->frame(), (*into)->pixels, (*into)->width);
        adjust(*into);
      }
      return kFrame;
    }
    const Chunk c = walker_.next();
    if (c.kind == Chunk::kEnd) return kEnd;
    if (c.kind == Chunk::kFault) {
      fault_ = std::to_string(request_.sprite) + c.message;
      return kFault;
    }
    // A zero-size chunk carries no picture, so the caller reuses the previous one.
    if (c.size == 0) return kRepeat;
    // Passing over a chunk costs no read or decode.
    if (!into) return kFrame;
    auto data = walker_.data(c, scratch_);
    // An empty data view counts as a failed load, just like a decoder error.
    if (data.empty() || loadImageData(into->get(), data.data(), data.size(), nullptr, 0) != 0) {
      fault_ = threadName(request_.kind) + " loadJpegImage";
      return kFailed;
    }
    (*into)->depth = 32;
    adjust(*into);
    return kFrame;
  }

  // Starts the stream over at the first frame for a new pass; it returns the Theora reader's
  // result, or true for chunked movies.
  bool rewind() {
    walker_.rewind();
    return theora_ ? theora_->rewind() : true;
  }

  const std::string& fault() const { return fault_; }

 private:
  // The colour adjust takes a raw Image pointer, so ownership is released for the call and taken
  // back afterwards.
  void adjust(ImagePtr& image) {
    Image* raw = image.release();
    graphics::applySpriteColourAdjust(raw, request_.colourAdjust);
    image.reset(raw);
  }

  // These are references into the owning FrameSequence, which must outlive this decoder; stop
  // resets decoder_ before source_.
  const MovieHeader& header_;
  MovieSource& source_;
  const SequenceRequest& request_;
  ChunkWalker walker_;
  // Set only by openTheora; null means chunked input.
  std::unique_ptr<TheoraReader> theora_;
  std::vector<uint8_t> scratch_;
  std::string fault_;
};

void FrameSequence::setDecodeDelayForTests(uint32_t ms) {
  decodeDelayMs.store(ms, std::memory_order_relaxed);
}

Result<std::unique_ptr<FrameSequence>> FrameSequence::open(const SequenceRequest& request) {
  std::unique_ptr<FrameSequence> seq(new FrameSequence);
  seq->request_ = request;
  seq->loops_ = request.loops;
  // Kind 2 reads a loose file as frames are due; everything else, and archived movies (whose
  // entries may be packed or scrambled), is read whole. The header comes first either way:
  // every later size is checked against it.
  uint32_t size = 0;
  uint64_t hash = 0;
  // openFile reports the file's size and a hash, and a zero hash together with kind 2 selects
  // streaming.
  std::optional<ResourceFile> file = openFile(request.fileName, size, hash);
  if (!file) return Error{""};
  std::vector<uint8_t> head;
  if (request.kind == 2 && hash == 0) {
    // Only the first kHeaderWindow bytes, or the whole file if it is shorter, go to
    // readMovieHeader; seeking back to 0 leaves FileSource at the file's start.
    head.resize(size_t(std::min<uint64_t>(file->size(), kHeaderWindow)));
    if (!file->read(head.data(), head.size())) return Error{""};
    file->seek(0);
    seq->source_ = std::make_unique<FileSource>(std::move(*file));
  } else {
    file.reset();
    Result<Bytes> bytes = loadResource(request.fileName);
    if (!bytes) return Error{""};
    head.assign(bytes->begin(), bytes->begin() + long(std::min(bytes->size(), kHeaderWindow)));
    seq->source_ = std::make_unique<MemorySource>(std::make_shared<const Bytes>(std::move(*bytes)));
  }
  // The header is checked against the source's full size and request.fps.
  const HeaderRead read = readMovieHeader(head, seq->source_->size(), request.fps);
  if (!read.header) return Error{std::to_string(request.sprite) + read.fault.message};
  seq->header_ = *read.header;
  seq->decoder_ = std::make_unique<FrameDecoder>(seq->header_, *seq->source_, seq->request_);
  if (seq->header_.container == Container::Thor) {
    // A Theora reader that cannot open fails the whole open.
    if (auto opened = seq->decoder_->openTheora(); !opened) return Error{"uTheoraLib::load"};
  }
  const int w = seq->header_.width, h = seq->header_.height;
  // In buffer mode, every entry of buffers_ is allocated up front and cleared to zero. Ahead mode
  // instead sizes frames_ with one empty slot per frame, which decodeAheadUpTo fills.
  if (seq->header_.container == Container::Thor || request.kind != 0) {
    for (ImagePtr& b : seq->buffers_) {
      b = makeImage(w, h, 32);
      if (!b) return Error{std::to_string(request.sprite) + " bufferThread createImage"};
      std::fill(b->pixels, b->pixels + size_t(w) * h, 0u);
    }
  } else {
    seq->frames_.resize(seq->header_.frameCount);
  }
  return seq;
}

FrameSequence::~FrameSequence() {
  stop();
}

Bytes FrameSequence::soundBytes() const {
  // A movie without sound gives an empty result without touching the source.
  if (header_.soundSize == 0) return {};
  std::vector<uint8_t> scratch;
  // The sound is read from dataOffset for soundSize bytes and copied into a Bytes the caller owns.
  auto bytes = source_->bytesAt(header_.dataOffset, header_.soundSize, scratch);
  return Bytes(bytes.begin(), bytes.end());
}

// Only chunked movies of kind 0 decode every frame ahead; Theora movies and the other kinds use
// buffer mode.
bool FrameSequence::playsAhead() const {
  return header_.container != Container::Thor && request_.kind == 0;
}

void FrameSequence::begin(uint32_t start) {
  start_.store(start, std::memory_order_release);
  // In stepped mode no thread starts, and update drives decoding itself through decodeAheadUpTo or
  // stepDue.
  if (core::workersStepped()) return;
  if (playsAhead()) {
    worker_.start([this](std::stop_token stop) { decodeAhead(stop); });
  } else {
    worker_.start([this](std::stop_token stop) { decodeWhenDue(stop); });
  }
}

void FrameSequence::stop() {
  // The body runs only once, so the destructor's call after an explicit stop does nothing.
  if (stopped_) return;
  stopped_ = true;
  // The worker is stopped before the frames, buffers, decoder and source it uses are freed.
  worker_.stop();
  frames_.clear();
  for (ImagePtr& b : buffers_) b.reset();
  decoder_.reset();
  source_.reset();
}

int64_t FrameSequence::due(uint32_t now) const {
  // The signed difference keeps the comparison right across the wraparound of the 32-bit
  // millisecond clock.
  const int32_t elapsed = int32_t(now - start_.load(std::memory_order_acquire));
  if (elapsed < 0) return -1;
  // For example, 100 frames over 4000 ms with 1000 ms elapsed gives frame 25; -1 means the pass
  // has not started yet.
  return int64_t{elapsed} * header_.frameCount / header_.durationMs;
}

bool FrameSequence::notYet(uint32_t now) const {
  return int32_t(now - start_.load(std::memory_order_acquire)) < 0;
}

void FrameSequence::fail(std::string message) {
  std::lock_guard lock(faultMutex_);
  // Only the first message is kept until takeFault; later calls just set the flag again.
  if (fault_.empty()) fault_ = std::move(message);
  faulted_.store(true, std::memory_order_release);
}

std::string FrameSequence::takeFault() {
  // The atomic flag lets the usual no-fault case skip the mutex.
  if (!faulted_.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(faultMutex_);
  faulted_.store(false, std::memory_order_relaxed);
  return std::move(fault_);
}

void FrameSequence::slowDecoder() const {
  const uint32_t delay = decodeDelayMs.load(std::memory_order_relaxed);
  if (delay == 0) return;
  if (core::workersStepped()) {
    platform::sleepMs(delay);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
}

// Waits until the engine clock reaches `until`; false when asked to stop or when a new pass
// began meanwhile.
bool FrameSequence::wait(std::stop_token stop, uint32_t until, uint32_t pass) {
  while (int32_t(platform::timeGetTime() - until) < 0) {
    // After a new pass starts, the held frame belongs to the old pass, so it must not be
    // published.
    if (pass_.load(std::memory_order_acquire) != pass) return false;
    if (!core::Worker::sleepUntil(
            stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
      return false;
    }
  }
  return !stop.stop_requested();
}

// Kind 0: every frame decoded ahead into its own image, in order.
void FrameSequence::decodeAhead(std::stop_token stop) {
  while (notYet(platform::timeGetTime())) {
    if (!core::Worker::sleepUntil(
            stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
      return;
    }
  }
  // The whole movie is decoded once; later passes reuse frames_, because ahead mode never rewinds.
  decodeAheadUpTo(int(header_.frameCount) - 1, stop);
}

void FrameSequence::decodeAheadUpTo(int last, std::stop_token stop) {
  const int w = header_.width, h = header_.height;
  // Decoding resumes at decoded_, so stepped calls with a growing last decode only the frames not
  // yet done.
  for (int i = decoded_.load(std::memory_order_relaxed); i <= last; ++i) {
    if (stop.stop_requested()) return;
    ImagePtr image = makeImage(w, h, 32);
    if (!image) {
      fail(threadName(0) + " createImage");
      return;
    }
    slowDecoder();
    const FrameDecoder::Step s = decoder_->next(&image);
    if (s == FrameDecoder::kEnd || s == FrameDecoder::kFault) {
      if (s == FrameDecoder::kFault) fail(decoder_->fault());
      // Marking every frame as decoded stops update from waiting for frames that will never come;
      // their slots stay empty.
      decoded_.store(int(header_.frameCount), std::memory_order_release);
      return;
    }
    if (s == FrameDecoder::kRepeat) {
      // A repeat copies the previous frame's w*h four-byte pixels; with no previous image, the
      // slot stays empty.
      if (i > 0 && frames_[size_t(i - 1)]) {
        std::memcpy(image->pixels, frames_[size_t(i - 1)]->pixels, size_t(w) * h * 4);
      } else {
        image.reset();
      }
    } else if (s == FrameDecoder::kFailed) {
      fail(decoder_->fault());
      image.reset();
    }
    frames_[size_t(i)] = std::move(image);
    // The count is released only after the slot is filled, so a reader that sees decoded_ above i
    // also sees frames_[i].
    decoded_.store(i + 1, std::memory_order_release);
  }
}

void FrameSequence::publish() {
  // The low two bits of mailbox_ hold a buffer index, and kFresh marks it as not yet taken. The
  // writer leaves its finished buffer there flagged and takes the waiting buffer as its next
  // target, while update swaps readIndex_ the same way, so writer and reader never hold the same
  // index.
  writeIndex_ = mailbox_.exchange(writeIndex_ | kFresh, std::memory_order_acq_rel) & 3;
}

// The timing rule at `now`, decoding side: frames whose time has passed are dropped without
// being decoded; the frame due now is decoded and published.
bool FrameSequence::stepDue(uint32_t now) {
  const uint32_t pass = pass_.load(std::memory_order_acquire);
  // A pass change restarts the decoder at frame 0.
  if (pass != seenPass_) {
    seenPass_ = pass;
    next_ = 0;
    decoder_->rewind();
  }
  const int count = int(header_.frameCount);
  const int64_t d = due(now);
  // Unlike decodeWhenDue, nothing is decoded early here; a frame that is not yet due waits for a
  // later call.
  if (d < 0 || next_ >= count || next_ > d) return false;
  // Late frames are passed over without decoding; for example, with next_ at 3 and due at 7,
  // frames 3 to 6 are skipped and frame 7 is decoded.
  while (next_ < d && next_ < count) {
    const FrameDecoder::Step s = decoder_->next(nullptr);
    if (s == FrameDecoder::kEnd || s == FrameDecoder::kFault) {
      if (s == FrameDecoder::kFault) fail(decoder_->fault());
      next_ = count;
      return false;
    }
    ++next_;
  }
  if (next_ >= count) return false;
  slowDecoder();
  const FrameDecoder::Step s = decoder_->next(&buffers_[size_t(writeIndex_)]);
  bufferFrame_[size_t(writeIndex_)] = next_;
  ++next_;
  switch (s) {
    case FrameDecoder::kFrame:
      publish();
      return true;
    case FrameDecoder::kFailed:
      fail(decoder_->fault());
      return false;
    // A repeat leaves the previously published picture in place.
    case FrameDecoder::kRepeat:
      return false;
    case FrameDecoder::kEnd:
    case FrameDecoder::kFault:
      if (s == FrameDecoder::kFault) fail(decoder_->fault());
      next_ = count;
      return false;
  }
  return false;
}

// Kinds 1, 2 and 4 on their thread: the frame due next is decoded ahead of its time, held until
// its time has come and then published; a frame whose time has passed is dropped.
void FrameSequence::decodeWhenDue(std::stop_token stop) {
  const int count = int(header_.frameCount);
  while (!stop.stop_requested()) {
    const uint32_t pass = pass_.load(std::memory_order_acquire);
    if (pass != seenPass_) {
      seenPass_ = pass;
      next_ = 0;
      decoder_->rewind();
    }
    const uint32_t now = platform::timeGetTime();
    const int64_t d = due(now);
    if (d < 0 || next_ >= count) {
      // Before the start, or after the last frame until the next pass.
      if (!core::Worker::sleepUntil(
              stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
        return;
      }
      continue;
    }
    if (next_ < d) {
      // Late: dropped without decoding.
      const FrameDecoder::Step s = decoder_->next(nullptr);
      if (s == FrameDecoder::kEnd || s == FrameDecoder::kFault) {
        if (s == FrameDecoder::kFault) fail(decoder_->fault());
        next_ = count;
      } else {
        ++next_;
      }
      continue;
    }
    slowDecoder();
    // This point is reached when next_ is at or ahead of the due frame, so the frame is decoded
    // before its time.
    const FrameDecoder::Step s = decoder_->next(&buffers_[size_t(writeIndex_)]);
    if (s == FrameDecoder::kEnd || s == FrameDecoder::kFault) {
      if (s == FrameDecoder::kFault) fail(decoder_->fault());
      next_ = count;
      continue;
    }
    // A failed frame still advances next_ and waits for its time, but it is never published.
    if (s == FrameDecoder::kFailed) fail(decoder_->fault());
    bufferFrame_[size_t(writeIndex_)] = next_;
    // Held until its time: start + n x duration / count.
    const uint32_t at = start_.load(std::memory_order_acquire) +
                        uint32_t((int64_t{next_} * header_.durationMs + header_.frameCount - 1) /
                                 header_.frameCount);
    // Rounding up keeps due(at) at least n. For example, 30 frames over 1000 ms hold frame 1 until
    // start + 34, where due gives 34*30/1000 = 1.
    ++next_;
    // When a new pass or stop cuts the wait short, the frame is dropped; next_ has already moved
    // on, and a new pass resets it.
    if (!wait(stop, at, pass)) continue;
    // Repeats are held but never published, so the reader keeps the previous picture.
    if (s == FrameDecoder::kFrame) publish();
  }
}

FrameSequence::Update FrameSequence::update(uint32_t now, bool frozen, Shown& shown) {
  // shown is cleared on every call, so its frame stays null unless this call has something new.
  shown = {};
  const uint32_t start = start_.load(std::memory_order_acquire);
  // End of a pass.
  if (!notYet(now) && now - start >= header_.durationMs) {
    // A loops_ of 1 ends on this pass, a value above 1 counts down, and 0 repeats without end.
    // Restarting sets start_ to now and bumps pass_, which the decoding side sees as a rewind.
    if (loops_ == 1) return Update::kEnded;
    if (loops_ > 1) --loops_;
    frameNumber_ = 0;
    framesShown_ = 0;
    lastFrame_ = -1;
    start_.store(now, std::memory_order_release);
    pass_.fetch_add(1, std::memory_order_acq_rel);
    shown.passStarted = true;
  }
  // Kinds 0 and 1 show nothing new while frozen; kinds 2 and 4 keep playing.
  const bool holdsStill = frozen && request_.kind <= 1;
  if (notYet(now) || holdsStill) return Update::kPlaying;
  if (playsAhead()) {
    // Stepped mode decodes only up to the frame about to be shown.
    if (core::workersStepped() && decoded_.load(std::memory_order_acquire) <= frameNumber_) {
      decodeAheadUpTo(frameNumber_);
    }
    const int f = frameNumber_;
    // Frames are shown in order at most one per call, never skipped, and only once they are due;
    // frameNumber_ stops at the last frame.
    if (decoded_.load(std::memory_order_acquire) > f && frames_[size_t(f)] && due(now) >= f) {
      shown.frame = frames_[size_t(f)].get();
      ++framesShown_;
      lastFrame_ = f;
      // On the final pass the image is moved out, so it stays alive behind shown.frame after its
      // slot in frames_ is emptied.
      if (loops_ == 1) keptForUpload_ = std::move(frames_[size_t(f)]);
      if (f < int(header_.frameCount) - 1) ++frameNumber_;
    }
    return Update::kPlaying;
  }
  if (core::workersStepped()) stepDue(now);
  // Nothing is swapped unless a fresh buffer waits; the swap hands readIndex_ back and takes the
  // published buffer.
  if (mailbox_.load(std::memory_order_acquire) & kFresh) {
    readIndex_ = mailbox_.exchange(readIndex_, std::memory_order_acq_rel) & 3;
    shown.frame = buffers_[size_t(readIndex_)].get();
    ++framesShown_;
    lastFrame_ = bufferFrame_[size_t(readIndex_)];
  }
  return Update::kPlaying;
}

}  // namespace tsumugi::movie
