/*
 * Converts text between the engine's code-page-932 bytes and UTF-8 through iconv, opening and
 * closing a converter on each call. Both directions share one loop. Input that is pure ASCII comes
 * back as it is. Otherwise output is gathered in 256-byte chunks, and each invalid or truncated
 * input unit is replaced and then skipped by a length rule for its encoding.
 */
#include "platform/text_edge.h"

#include <iconv.h>

#include <cerrno>

#include "platform/lead_byte.h"

namespace tsumugi::platform {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Converts with iconv, replacing each unconvertible input unit by `replacement` and skipping
// `badInputStep(bytes)` bytes of input.
template <typename Step>
std::string convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, Step badInputStep) {
  // ASCII bytes read the same in both encodings, so iconv is not needed; empty input also returns
  // here.
  if (isAscii(in)) return std::string(in);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[256];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the chunk buffer filled; its bytes are already appended, so the loop
    // resumes where iconv stopped.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end): replace and step over it.
    out.append(replacement);
    size_t skip = badInputStep(std::string_view(src, srcLeft));
    src += skip;
    srcLeft -= skip;
  }
  iconv_close(cd);
  return out;
}

size_t engineCharLength(std::string_view rest) {
  // A lead byte with nothing after it counts as one byte, so the step is never longer than what is
  // left.
  return isLeadByte(static_cast<unsigned char>(rest[0])) && rest.size() >= 2 ? 2 : 1;
}

size_t utf8CharLength(std::string_view rest) {
  size_t n = 1;
  while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::string engineToUtf8(std::string_view engineText) {
  return convert("UTF-8", "CP932", engineText, "\xEF\xBF\xBD", engineCharLength);
}

std::string utf8ToEngine(std::string_view utf8Text) {
  return convert("CP932", "UTF-8", utf8Text, "?", utf8CharLength);
}

}  // namespace tsumugi::platform
