/*
 * Decodes a "THOR" movie's Theora stream. It feeds the file's bytes from framesStart up to
 * framesEnd into libogg in 64 KiB pieces and takes the first beginning-of-stream page whose first
 * packet libtheora accepts as a header; packets come from that logical stream only. start builds
 * fresh state on each call, reads the remaining headers, checks the picture size and pixel format
 * against the container header, then decodes the first data packet. decodeNext gives out one YUV
 * frame per call, up to the header's frame count, and rewind is simply start again.
 */
#include "movie/theora_reader.h"

#include <theora/theoradec.h>

#include <cstring>

namespace tsumugi::movie {
namespace {

// Bytes fed to the Ogg sync layer at a time, and how far into the stream its headers must lie.
constexpr size_t kFeedBytes = 64 * 1024;
// 4 MiB, measured from framesStart in bytes already fed to the sync layer.
constexpr uint64_t kHeaderSearchBytes = 4u << 20;

}  // namespace

// Owns the libogg and libtheora objects; haveStream records whether the stream state must be
// cleared, and the destructor frees everything.
struct TheoraReader::State {
  ogg_sync_state sync{};
  ogg_stream_state stream{};
  bool haveStream = false;
  th_info info{};
  th_comment comment{};
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  uint64_t position = 0;
  bool sourceEnded = false;
  std::vector<uint8_t> scratch;

  State() {
    ogg_sync_init(&sync);
    th_info_init(&info);
    th_comment_init(&comment);
  }
  ~State() {
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (haveStream) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
  }
};

TheoraReader::TheoraReader(const MovieHeader& header, MovieSource& source)
    : header_(header), source_(source) {}

TheoraReader::~TheoraReader() = default;

Result<std::unique_ptr<TheoraReader>> TheoraReader::open(const MovieHeader& header,
                                                         MovieSource& source) {
  std::unique_ptr<TheoraReader> reader(new TheoraReader(header, source));
  if (auto started = reader->start(); !started) return Error{started.error()};
  return reader;
}

// The next packet of the Theora stream, reading pages as needed; false at the end of the data.
bool TheoraReader::nextPacket(void* out) {
  State& s = *state_;
  auto* packet = static_cast<ogg_packet*>(out);
  // Reading stops at the smaller of the header's frame end and the source's size.
  const uint64_t end = std::min(header_.framesEnd, source_.size());
  while (true) {
    // Packets already assembled are taken before any new page is read.
    if (s.haveStream && ogg_stream_packetout(&s.stream, packet) == 1) return true;
    ogg_page page;
    int got = ogg_sync_pageout(&s.sync, &page);
    if (got == 1) {
      if (!s.haveStream) {
        // Headers not yet found: a new stream's first page is tried as Theora.
        if (!ogg_page_bos(&page)) continue;
        ogg_stream_init(&s.stream, ogg_page_serialno(&page));
        s.haveStream = true;
        ogg_stream_pagein(&s.stream, &page);
        ogg_packet first;
        if (ogg_stream_packetout(&s.stream, &first) == 1 &&
            th_decode_headerin(&s.info, &s.comment, &s.setup, &first) > 0) {
          continue;
        }
        ogg_stream_clear(&s.stream);
        s.haveStream = false;
        continue;
      }
      // Pages of any other logical stream are passed over.
      if (ogg_page_serialno(&page) == s.stream.serialno) ogg_stream_pagein(&s.stream, &page);
      continue;
    }
    if (got < 0) continue;  // a gap in the data: the sync layer skips to the next page
    if (s.sourceEnded || s.position >= end) return false;
    const size_t want = size_t(std::min<uint64_t>(kFeedBytes, end - s.position));
    auto bytes = source_.bytesAt(s.position, want, s.scratch);
    // A source that returns no bytes is treated as ended for good.
    if (bytes.empty()) {
      s.sourceEnded = true;
      return false;
    }
    char* buffer = ogg_sync_buffer(&s.sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&s.sync, long(bytes.size()));
    s.position += bytes.size();
  }
}

Result<void> TheoraReader::start() {
  // A new State throws away the old decoder and sync buffers, so a rewind reads again from
  // framesStart.
  state_ = std::make_unique<State>();
  state_->position = header_.framesStart();
  framesDecoded_ = 0;
  State& s = *state_;
  ogg_packet packet;
  // The remaining header packets; the first data packet is held back for decodeNext.
  while (true) {
    // The limit is checked before each packet, so about 4 MiB plus one 64 KiB feed may be read
    // before giving up.
    if (s.position - header_.framesStart() > kHeaderSearchBytes) {
      return Error{"no Theora headers in the first 4 MiB of the stream"};
    }
    if (!nextPacket(&packet)) return Error{"the stream holds no complete Theora headers"};
    const int r = th_decode_headerin(&s.info, &s.comment, &s.setup, &packet);
    // Zero means the packet was not a header: it is the first data packet, still held in packet.
    if (r == 0) break;
    if (r < 0) return Error{"a Theora header is damaged"};
  }
  const th_info& i = s.info;
  if (int(i.pic_width) != header_.width || int(i.pic_height) != header_.height) {
    return Error{"the Theora picture is " + std::to_string(i.pic_width) + "x" +
                 std::to_string(i.pic_height) + ", the header says " +
                 std::to_string(header_.width) + "x" + std::to_string(header_.height)};
  }
  // Theora frames are padded to multiples of 16, so 16 extra are allowed per side. The 64-bit sums
  // keep offset plus width from wrapping.
  if (i.frame_width > uint32_t(kMaxMovieSide) + 16 ||
      i.frame_height > uint32_t(kMaxMovieSide) + 16 ||
      uint64_t{i.pic_x} + i.pic_width > i.frame_width ||
      uint64_t{i.pic_y} + i.pic_height > i.frame_height) {
    return Error{"the Theora frame does not hold its picture"};
  }
  if (i.pixel_fmt != TH_PF_420 && i.pixel_fmt != TH_PF_422 && i.pixel_fmt != TH_PF_444) {
    return Error{"the Theora pixel format is not 4:2:0, 4:2:2 or 4:4:4"};
  }
  s.decoder = th_decode_alloc(&s.info, s.setup);
  if (s.decoder == nullptr) return Error{"the Theora decoder refused the headers"};
  // The first data packet was consumed by the header loop: decode it now so the next call
  // continues with the second.
  ogg_int64_t granule = 0;
  const int r = th_decode_packetin(s.decoder, &packet, &granule);
  // TH_DUPFRAME, a repeat of the previous frame, is accepted as a frame.
  if (r != 0 && r != TH_DUPFRAME) return Error{"the first Theora frame is damaged"};
  pendingFirst_ = true;
  return success();
}

TheoraReader::Step TheoraReader::decodeNext() {
  if (state_ == nullptr || state_->decoder == nullptr) return kFault;
  State& s = *state_;
  // Decoding stops at the header's frame count even if the stream holds more packets.
  if (framesDecoded_ >= int(header_.frameCount)) return kEnd;
  // After start, the first frame is already in the decoder, so no packet is read for it.
  if (!pendingFirst_) {
    ogg_packet packet;
    if (!nextPacket(&packet)) return kEnd;
    ogg_int64_t granule = 0;
    const int r = th_decode_packetin(s.decoder, &packet, &granule);
    if (r != 0 && r != TH_DUPFRAME) return kFault;
  }
  pendingFirst_ = false;
  th_ycbcr_buffer buffer;
  // The planes point into the decoder's buffers, which the next packet overwrites.
  if (th_decode_ycbcr_out(s.decoder, buffer) != 0) return kFault;
  const th_info& i = s.info;
  for (int p = 0; p < 3; ++p) {
    frame_.planes[p] = buffer[p].data;
    frame_.strides[p] = buffer[p].stride;
  }
  frame_.layout = i.pixel_fmt == TH_PF_420   ? ChromaLayout::k420
                  : i.pixel_fmt == TH_PF_422 ? ChromaLayout::k422
                                             : ChromaLayout::k444;
  frame_.pictureX = int(i.pic_x);
  frame_.pictureY = int(i.pic_y);
  frame_.width = int(i.pic_width);
  frame_.height = int(i.pic_height);
  ++framesDecoded_;
  return kFrame;
}

bool TheoraReader::rewind() {
  return start().ok();
}

}  // namespace tsumugi::movie
