// The lead-byte test of the engine's double-byte text: a byte 0x81..0xFE starts a two-byte
// character, and the byte after it belongs to that character. It lives in the lowest layer so
// that the text edge (converting engine text for the system) and every scan above it
// (resources/double_byte.h, which builds the scanning helpers on it) share one definition.
// Pure: any thread.
#pragma once

namespace tsumugi {

constexpr bool isLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace tsumugi
