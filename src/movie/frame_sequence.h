// One frame sequence: a movie playing in a sprite (sp_ani). It owns the movie's bytes (kinds 0
// and 1, and Theora kept in memory) or its open resource (kind 2), its decoder, the decoded
// frames and the decode thread.
//
// Threads. The decode thread never touches the sprite or GL: it decodes into frame buffers of its
// own and publishes them with one atomic word; the main thread uploads what was published in the
// frame update. The main thread writes the start time and the pass counter (a new pass starts the
// decoding again from the first frame) and the decode thread reads them. Stopping is
// cooperative: the thread looks at its stop request between chunks and inside every wait, and is
// joined. Under the fixed clock no thread runs: the frame update decodes on the main thread
// exactly what a thread would have shown at that time, so every run shows the same frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/worker.h"
#include "image/image.h"
#include "movie/movie_file.h"

namespace tsumugi::movie {

class FrameDecoder;

// What sp_ani asks for.
struct SequenceRequest {
  int sprite = 0;
  std::string fileName;  // engine text
  int loops = 1;         // 0 endless, n passes
  int kind = 0;          // 0, 1, 2 or 4
  uint32_t fps = 0;      // 0: the file's
  std::array<uint32_t, 8> colourAdjust{};
};

class FrameSequence {
 public:
  // Opens the movie (header read and checked, bytes loaded or resource opened, decoder made).
  // The error is the message for the player, after the sprite number where it names one.
  static Result<std::unique_ptr<FrameSequence>> open(const SequenceRequest& request);
  ~FrameSequence();
  FrameSequence(const FrameSequence&) = delete;
  FrameSequence& operator=(const FrameSequence&) = delete;

  const MovieHeader& header() const { return header_; }
  const SequenceRequest& request() const { return request_; }
  int loops() const { return loops_; }
  // The embedded sound's bytes (empty when there is none).
  Bytes soundBytes() const;

  // Starts playing at `start` (engine clock): the decode thread, or nothing under the fixed
  // clock.
  void begin(uint32_t start);
  // Asks the thread to stop and joins it; frees the frames. Safe to call twice.
  void stop();

  // What the frame update does for this sequence at `now`.
  enum class Update { kPlaying, kEnded };
  struct Shown {
    const Image* frame = nullptr;  // a frame to upload now, or null
    bool passStarted = false;      // a new pass began (its sound starts again)
  };
  // End of pass and the kind-0 step; `frozen` holds kinds 0 and 1 still (EffectSkip). The frame
  // to show stays valid until the next call.
  Update update(uint32_t now, bool frozen, Shown& shown);
  // A fault the decoder met, to be reported once by the main thread (empty when none).
  std::string takeFault();
  uint32_t start() const { return start_.load(std::memory_order_acquire); }
  // Frames shown so far in this pass, and the number of the one shown last (-1: none yet).
  int framesShown() const { return framesShown_; }
  int lastFrame() const { return lastFrame_; }

  // Test hook: every frame decode takes this many more milliseconds of engine time (a slow
  // decoder); 0 turns it off.
  static void setDecodeDelayForTests(uint32_t ms);

 private:
  FrameSequence() = default;
  // Kind 0 of a Motion-JPEG movie: every frame decoded ahead into its own image.
  bool playsAhead() const;
  int64_t due(uint32_t now) const;
  bool notYet(uint32_t now) const;
  void fail(std::string message);
  // Kind 0: decode every frame ahead, in order.
  void decodeAhead(std::stop_token stop);
  void decodeAheadUpTo(int last, std::stop_token stop = {});
  // Kinds 1, 2 and 4: the timing rule.
  void decodeWhenDue(std::stop_token stop);
  // One step of the timing rule at `now`: drops late frames, decodes the one due. Returns
  // whether a frame was published.
  bool stepDue(uint32_t now);
  bool wait(std::stop_token stop, uint32_t until, uint32_t pass);
  void publish();
  void slowDecoder() const;

  SequenceRequest request_;
  MovieHeader header_;
  int loops_ = 1;
  std::unique_ptr<MovieSource> source_;
  std::unique_ptr<FrameDecoder> decoder_;
  core::Worker worker_;

  std::atomic<uint32_t> start_{0};
  std::atomic<uint32_t> pass_{0};

  // Kind 0: one image per frame, decoded in order; `decoded_` counts the finished ones.
  std::vector<ImagePtr> frames_;
  std::atomic<int> decoded_{0};
  int frameNumber_ = 0;     // main thread: the next frame to show
  ImagePtr keptForUpload_;  // a frame shown in the last pass, freed at the next update

  // Other kinds: three buffers; the decoder writes one, the main thread reads one, and the third
  // is handed between them through `mailbox_` (its index, with kFresh once it holds a new frame).
  static constexpr int kFresh = 4;
  std::array<ImagePtr, 3> buffers_;
  std::array<int, 3> bufferFrame_{};  // the frame number each buffer holds
  std::atomic<int> mailbox_{0};
  int readIndex_ = 1;
  int writeIndex_ = 2;
  // The decoder's position in the pass (decoding side only).
  int next_ = 0;
  uint32_t seenPass_ = 0;

  std::mutex faultMutex_;
  std::string fault_;
  std::atomic<bool> faulted_{false};
  int framesShown_ = 0;
  int lastFrame_ = -1;
  bool stopped_ = false;
};

}  // namespace tsumugi::movie
