// Arbitrary bytes through the code-page conversions and the number readers. UTF-8 that survives
// a trip through UTF-16 must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/code_pages.h"
#include "resources/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input is also read as little-endian UTF-16 units, two bytes each; an odd last byte is
  // dropped, so five bytes give two units.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);

  const std::string utf8 = tsumugi::sjisToUtf8(bytes);
  // Whatever sjisToUtf8 makes of the bytes must survive a trip through UTF-16 unchanged.
  if (tsumugi::utf16ToUtf8(tsumugi::utf8ToUtf16(utf8)) != utf8) __builtin_trap();
  const std::u16string wide = tsumugi::utf8ToUtf16(bytes);
  // Here the raw bytes go in as UTF-8, so invalid input is checked too; the result must be stable
  // on a second trip.
  if (tsumugi::utf8ToUtf16(tsumugi::utf16ToUtf8(wide)) != wide) __builtin_trap();
  (void)tsumugi::utf8ToSjis(bytes);
  (void)tsumugi::utf16ToSjis(units);
  (void)tsumugi::sjisToUtf16(bytes);

  uint32_t len = static_cast<uint32_t>(size);
  // len goes in as the input length; afterwards it must equal the size sjisToUtf8 gave for the
  // same bytes.
  if (char* out = tsumugi::sjis_to_utf8(bytes.data(), &len)) {
    if (len != utf8.size()) __builtin_trap();
    std::free(out);
  }
  len = static_cast<uint32_t>(units.size() * 2);
  if (char* out = tsumugi::utf16_to_sjis(units.data(), &len)) std::free(out);

  // The copy adds the terminating NUL the C-string number readers need; they see only the bytes
  // before any embedded NUL.
  const std::string text(bytes);
  (void)tsumugi::atoi10(text.c_str());
  (void)tsumugi::atoull32(text.c_str());
  (void)tsumugi::atod10(text.c_str());
  char buffer[tsumugi::kNumberTextCapacity];
  double value = 0;
  // The double's bits come straight from the input, so NaNs, infinities and subnormals reach
  // dtoa10.
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    tsumugi::dtoa10(value, buffer);
  }
  return 0;
}
