/*
 * Inflates zlib or raw deflate data in one call through libdeflate. run supplies the calling
 * thread's decompressor and turns libdeflate's status into a Result.
 */
#include "core/inflate.h"

#include <libdeflate.h>

#include <memory>

namespace tsumugi {
namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* threadDecompressor() {
  // Allocated once per thread; if that allocation fails the pointer stays null, and every later
  // call on the thread reports out of memory.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

template <typename Call>
Result<InflateResult> run(std::span<const uint8_t> in, std::span<uint8_t> out, Call call) {
  libdeflate_decompressor* d = threadDecompressor();
  if (d == nullptr) return Error{"out of memory for the inflater"};
  InflateResult result;
  // The _ex calls fill in consumed and written, so a stream that unpacks to less than `out`
  // succeeds and reports its real size.
  switch (
      call(d, in.data(), in.size(), out.data(), out.size(), &result.consumed, &result.written)) {
    case LIBDEFLATE_SUCCESS:
      return result;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Error{"the data unpacks to more than its stated size"};
    default:
      return Error{"damaged compressed data"};
  }
}

}  // namespace

Result<InflateResult> inflateZlib(std::span<const uint8_t> in, std::span<uint8_t> out) {
  return run(in, out, libdeflate_zlib_decompress_ex);
}

Result<InflateResult> inflateDeflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  return run(in, out, libdeflate_deflate_decompress_ex);
}

}  // namespace tsumugi
