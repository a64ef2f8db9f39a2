// The Theora stream of a "THOR" movie, decoded frame by frame through libtheora over libogg.
// The stream starts after the container's header and embedded sound and runs to the end of the
// file; the first Theora stream in it is played and any other logical stream is passed over.
// Its picture must be the size the container's header states, and at most the header's frame
// count of frames is decoded, so nothing in the stream sizes an allocation beyond the header's
// checked limits.
//
// One reader per decode thread; it reads its MovieSource only from that thread.
#pragma once

#include <cstdint>
#include <memory>

#include "movie/movie_file.h"
#include "movie/yuv_convert.h"

namespace tsumugi::movie {

class TheoraReader {
 public:
  // Reads the stream's headers. The error is the reason (for authors; the player sees the
  // decoder's load message).
  static Result<std::unique_ptr<TheoraReader>> open(const MovieHeader& header, MovieSource& source);
  ~TheoraReader();
  TheoraReader(const TheoraReader&) = delete;
  TheoraReader& operator=(const TheoraReader&) = delete;

  enum Step { kFrame, kEnd, kFault };
  // Decodes the next frame (a repeated frame counts as one); kEnd after the last one.
  Step decodeNext();
  // The frame decoded last, ready for conversion; valid until the next decodeNext.
  const YuvFrame& frame() const { return frame_; }
  // Back to the first frame.
  bool rewind();
  int framesDecoded() const { return framesDecoded_; }

 private:
  struct State;
  TheoraReader(const MovieHeader& header, MovieSource& source);
  Result<void> start();
  bool nextPacket(void* packet);

  const MovieHeader& header_;
  MovieSource& source_;
  std::unique_ptr<State> state_;
  YuvFrame frame_;
  int framesDecoded_ = 0;
  bool pendingFirst_ = false;  // the first frame was decoded while the headers were read
};

}  // namespace tsumugi::movie
