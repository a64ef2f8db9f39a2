/*
 * Builds code page lookup tables once from iconv, then converts text by decoding the input into
 * code points and re-encoding each one. Decoders and encoders are small templates that call a
 * callback per code point or per output unit. convertToString and convertToMalloc run the decoder
 * twice: once to count output units, once to write them into a buffer of exactly that size. The
 * exported C-shaped functions read the input length through `len` before overwriting it with the
 * output length in bytes.
 */
#include "resources/code_pages.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "resources/double_byte.h"

namespace tsumugi {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor, reset after every failed call so that one bad sequence does not leave
// shift state behind for the next.
class Converter {
 public:
  // iconv_open returns (iconv_t)-1 on failure; valid() tests for exactly that, and the destructor
  // closes only a real descriptor.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; returns the number of output bytes, or 0 when iconv refuses it.
  size_t convert(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize) {
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    size_t srcLeft = inSize;
    size_t dstLeft = outSize;
    size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    // Input that is left over counts as a refusal too, so a truncated multibyte sequence yields 0
    // rather than a partial result. The all-null call returns the descriptor to its initial state.
    if (r == static_cast<size_t>(-1) || srcLeft != 0) {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      return 0;
    }
    return outSize - dstLeft;
  }

 private:
  iconv_t cd_;
};

// Fills the byte-to-Unicode tables of `codePage`: a sequence counts when iconv turns exactly
// these bytes into exactly one UTF-16 code unit.
void fillDecoding(const char* codePage, CodePageTables& t) {
  Converter decode("UTF-16LE", codePage);
  if (!decode.valid()) return;
  unsigned char out[8];
  auto oneUnit = [&](const unsigned char* in, size_t n) -> uint16_t {
    // Exactly 2 output bytes means one UTF-16 code unit; a surrogate pair (4 bytes) or a refusal
    // leaves the entry 0, meaning unmapped.
    if (decode.convert(in, n, out, sizeof out) != 2) return 0;
    return static_cast<uint16_t>(out[0] | out[1] << 8);
  };
  for (unsigned b = 0; b < 256; ++b) {
    unsigned char in[1] = {static_cast<unsigned char>(b)};
    t.singleToUnicode[b] = oneUnit(in, 1);
  }
  // Only 0x81..0xFE are tried as first bytes; all other doubleToUnicode entries stay 0.
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      t.doubleToUnicode[lead << 8 | trail] = oneUnit(in, 2);
    }
  }
}

void fillEncoding(const char* codePage, CodePageTables& t) {
  Converter encode(codePage, "UTF-16LE");
  if (!encode.valid()) return;
  unsigned char out[8];
  for (unsigned u = 1; u < 0x10000; ++u) {
    // Lone surrogates are no valid UTF-16 input and are skipped, so their entries stay 0.
    if (u >= 0xD800 && u < 0xE000) continue;
    unsigned char in[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
    size_t n = encode.convert(in, 2, out, sizeof out);
    // One output byte is stored as-is; two are stored high byte first. Any longer output is left
    // unmapped.
    if (n == 1) t.unicodeToCodePage[u] = out[0];
    if (n == 2) t.unicodeToCodePage[u] = static_cast<uint16_t>(out[0] << 8 | out[1]);
  }
}

bool isUserDefinedArea(uint16_t code) {
  return code >= 0xF000 && code < 0xFA00;
}

std::unique_ptr<CodePageTables> buildCp932() {
  auto t = std::make_unique<CodePageTables>();
  fillDecoding("CP932", *t);
  fillEncoding("CP932", *t);
  // These overrides run after both iconv passes so they replace whatever iconv produced. The
  // user-area clearing below comes before the explicit pairs so those pairs win.
  t->singleToUnicode[0x7F] = 0;
  t->singleToUnicode[0x80] = 0;
  t->unicodeToCodePage[0x7F] = 0;
  t->unicodeToCodePage[0x80] = 0;
  for (unsigned code = 0xF000; code < 0xFA00; ++code) t->doubleToUnicode[code] = 0;
  // This also clears every Unicode character whose encoding iconv put in 0xF000..0xF9FF, so
  // encoding never produces a user-area code.
  for (uint16_t& code : t->unicodeToCodePage) {
    if (isUserDefinedArea(code)) code = 0;
  }
  t->doubleToUnicode[0x81CA] = 0x00AC;
  t->unicodeToCodePage[0x00AC] = 0x81CA;
  t->unicodeToCodePage[0xFFE2] = 0xEEF9;
  t->unicodeToCodePage[0x00A5] = 0x5C;
  t->unicodeToCodePage[0x203E] = 0x7E;
  t->unicodeToCodePage[0x2014] = 0x815C;
  return t;
}

// Only decoding is filled, so unicodeToCodePage of this table stays all zero.
std::unique_ptr<CodePageTables> buildGbk() {
  auto t = std::make_unique<CodePageTables>();
  fillDecoding("CP936", *t);
  return t;
}

bool isHalfWidthKatakana(unsigned char b) {
  return b >= 0xA1 && b <= 0xDF;
}

// Decoders call emit(code point) once per character.
template <typename Emit>
void decodeSjis(std::string_view in, Emit&& emit) {
  const CodePageTables& t = cp932Tables();
  for (size_t i = 0; i < in.size(); ++i) {
    auto b = static_cast<unsigned char>(in[i]);
    // Half-width katakana bytes would pass the lead-byte test but are single characters here.
    // Excluding them keeps the byte after them from being swallowed.
    if (isLeadByte(b) && !isHalfWidthKatakana(b)) {
      // A lead byte at the very end has no second byte; it becomes one U+FFFD and the scan stops.
      if (i + 1 == in.size()) {
        emit(kReplacement);
        break;
      }
      uint16_t u = t.doubleToUnicode[b << 8 | static_cast<unsigned char>(in[++i])];
      emit(u != 0 ? char32_t{u} : kReplacement);
    } else {
      uint16_t u = t.singleToUnicode[b];
      // Byte 0 maps to 0 yet is a real character, so it is emitted as U+0000 instead of U+FFFD.
      emit(u != 0 || b == 0 ? char32_t{u} : kReplacement);
    }
  }
}

template <typename Emit>
void decodeUtf16(std::u16string_view in, Emit&& emit) {
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t u = in[i];
    // Only a high surrogate directly followed by a low one forms a pair. Example: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. An unpaired surrogate of either kind becomes
    // U+FFFD.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] < 0xE000) {
      emit(0x10000 + ((u - 0xD800) << 10) + (in[++i] - 0xDC00));
    } else if (u >= 0xD800 && u < 0xE000) {
      emit(kReplacement);
    } else {
      emit(u);
    }
  }
}

// Accepts the shortest forms of U+0000..U+10FFFF without surrogates; each byte that does not
// start such a form becomes U+FFFD.
template <typename Emit>
void decodeUtf8(std::string_view in, Emit&& emit) {
  size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    // The lead byte fixes the length (110xxxxx two, 1110xxxx three, 11110xxx four); any other
    // lead, including a stray continuation byte, gets length 0.
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool ok = length != 0 && i + length <= in.size();
    for (size_t k = 1; ok && k < length; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMinimum rejects overlong forms. Example: C0 80 decodes to 0, below 0x80, so C0 becomes
    // U+FFFD. Only one byte is skipped, and 80 then becomes a second U+FFFD. E3 81 82 decodes to
    // 0x3042 and passes.
    ok = ok && cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000);
    emit(ok ? cp : kReplacement);
    i += ok ? length : 1;
  }
}

// Encoders call put(unit) once per output unit.
template <typename Put>
void encodeSjis(char32_t cp, Put&& put) {
  // Code points above the BMP have no table entry and, like unmapped ones, become '?'. U+0000 is
  // the only input that encodes to byte 0.
  uint16_t code = cp == 0 ? 0 : cp < 0x10000 ? cp932Tables().unicodeToCodePage[cp] : 0;
  if (code == 0 && cp != 0) code = '?';
  // A code of 256 or more is two bytes, high byte first, as stored by fillEncoding.
  if (code >= 256) put(static_cast<char>(code >> 8));
  put(static_cast<char>(code & 0xFF));
}

template <typename Put>
void encodeUtf8(char32_t cp, Put&& put) {
  if (cp < 0x80) {
    put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    put(static_cast<char>(0xC0 | cp >> 6));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    put(static_cast<char>(0xE0 | cp >> 12));
    put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | cp >> 18));
    put(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

template <typename Put>
void encodeUtf16(char32_t cp, Put&& put) {
  if (cp < 0x10000) {
    put(static_cast<char16_t>(cp));
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
    // DE00.
    put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

// Two passes: count the output units, then fill a buffer of exactly that size.
template <typename Unit, typename Input, typename Decode, typename Encode>
std::basic_string<Unit> convertToString(Input in, Decode decode, Encode encode) {
  size_t count = 0;
  // Both passes must see identical input, since the second writes into a buffer sized by the
  // first.
  decode(in, [&](char32_t cp) { encode(cp, [&](Unit) { ++count; }); });
  std::basic_string<Unit> out(count, Unit{});
  Unit* p = out.data();
  decode(in, [&](char32_t cp) { encode(cp, [&](Unit u) { *p++ = u; }); });
  return out;
}

template <typename Unit, typename Input, typename Decode, typename Encode>
Unit* convertToMalloc(Input in, uint32_t* len, size_t terminatorUnits, Decode decode,
                      Encode encode) {
  size_t count = 0;
  decode(in, [&](char32_t cp) { encode(cp, [&](Unit) { ++count; }); });
  // The length is returned in 32 bits: a longer result (up to three times the input for
  // half-width katakana into UTF-8) fails like an allocation rather than report a wrapped one.
  if (count > std::numeric_limits<uint32_t>::max() / sizeof(Unit)) return nullptr;
  // terminatorUnits extra units are allocated past the counted ones and zeroed after the fill.
  auto* out = static_cast<Unit*>(std::malloc((count + terminatorUnits) * sizeof(Unit)));
  if (out == nullptr) return nullptr;
  Unit* p = out;
  decode(in, [&](char32_t cp) { encode(cp, [&](Unit u) { *p++ = u; }); });
  std::memset(p, 0, terminatorUnits * sizeof(Unit));
  // The length written back is in bytes, so a UTF-16 result of 5 units reports 10.
  if (len != nullptr) *len = static_cast<uint32_t>(count * sizeof(Unit));
  return out;
}

const auto kDecodeSjis = [](std::string_view in, auto&& emit) { decodeSjis(in, emit); };
const auto kDecodeUtf8 = [](std::string_view in, auto&& emit) { decodeUtf8(in, emit); };
const auto kDecodeUtf16 = [](std::u16string_view in, auto&& emit) { decodeUtf16(in, emit); };
const auto kEncodeSjis = [](char32_t cp, auto&& put) { encodeSjis(cp, put); };
const auto kEncodeUtf8 = [](char32_t cp, auto&& put) { encodeUtf8(cp, put); };
const auto kEncodeUtf16 = [](char32_t cp, auto&& put) { encodeUtf16(cp, put); };

// A null text or null len reads as empty input, which still gets a buffer holding only the
// terminator.
std::string_view bytesIn(const char* text, const uint32_t* len) {
  if (text == nullptr || len == nullptr) return {};
  return {text, *len};
}

std::u16string_view unitsIn(const char16_t* units, const uint32_t* len) {
  if (units == nullptr || len == nullptr) return {};
  // `len` counts bytes, so UTF-16 input takes half; an odd trailing byte is ignored.
  return {units, *len / 2};
}

std::u16string_view withoutByteOrderMark(std::u16string_view units) {
  if (!units.empty() && units[0] == 0xFEFF) units.remove_prefix(1);
  return units;
}

}  // namespace

const CodePageTables& cp932Tables() {
  // A function-local static is initialized once even under concurrent first calls, so the tables
  // are built exactly once.
  static const std::unique_ptr<CodePageTables> tables = buildCp932();
  return *tables;
}

const CodePageTables& gbkTables() {
  static const std::unique_ptr<CodePageTables> tables = buildGbk();
  return *tables;
}

std::u16string sjisToUtf16(std::string_view text) {
  return convertToString<char16_t>(text, kDecodeSjis, kEncodeUtf16);
}
std::string sjisToUtf8(std::string_view text) {
  return convertToString<char>(text, kDecodeSjis, kEncodeUtf8);
}
std::string utf16ToSjis(std::u16string_view units) {
  // Only the conversions to code page 932 drop the mark; utf16ToUtf8 keeps it as U+FEFF.
  return convertToString<char>(withoutByteOrderMark(units), kDecodeUtf16, kEncodeSjis);
}
std::string utf16ToUtf8(std::u16string_view units) {
  return convertToString<char>(units, kDecodeUtf16, kEncodeUtf8);
}
std::string utf8ToSjis(std::string_view text) {
  return convertToString<char>(text, kDecodeUtf8, kEncodeSjis);
}
std::u16string utf8ToUtf16(std::string_view text) {
  return convertToString<char16_t>(text, kDecodeUtf8, kEncodeUtf16);
}

char16_t* sjis_to_utf16(const char* text, uint32_t* len) {
  return convertToMalloc<char16_t>(bytesIn(text, len), len, 1, kDecodeSjis, kEncodeUtf16);
}
char* sjis_to_utf8(const char* text, uint32_t* len) {
  return convertToMalloc<char>(bytesIn(text, len), len, 3, kDecodeSjis, kEncodeUtf8);
}
char* sjis_to_utf8_s(char* text, uint32_t* len, uint32_t capacity) {
  if (capacity == 0) return sjis_to_utf8(text, len);
  // `text` is read through a local length so `*len` is changed only on success.
  uint32_t outLen = len != nullptr ? *len : 0;
  char* converted = sjis_to_utf8(text, &outLen);
  if (converted == nullptr) return nullptr;
  // The three terminator bytes must fit as well. Example: outLen 10 with capacity 12 needs 13 and
  // fails, leaving `text` untouched.
  if (uint64_t{outLen} + 3 > capacity) {
    std::free(converted);
    return nullptr;
  }
  // Copying overwrites the input in `text`, which is safe only because the result was already
  // produced into the separate buffer freed next.
  std::memcpy(text, converted, uint64_t{outLen} + 3);
  std::free(converted);
  if (len != nullptr) *len = outLen;
  return text;
}
char* utf16_to_sjis(const char16_t* units, uint32_t* len) {
  return convertToMalloc<char>(withoutByteOrderMark(unitsIn(units, len)), len, 1, kDecodeUtf16,
                               kEncodeSjis);
}
char* utf16_to_utf8(const char16_t* units, uint32_t* len) {
  return convertToMalloc<char>(unitsIn(units, len), len, 3, kDecodeUtf16, kEncodeUtf8);
}
char* utf8_to_sjis(const char* text, uint32_t* len) {
  return convertToMalloc<char>(bytesIn(text, len), len, 1, kDecodeUtf8, kEncodeSjis);
}
char16_t* utf8_to_utf16(const char* text, uint32_t* len) {
  return convertToMalloc<char16_t>(bytesIn(text, len), len, 1, kDecodeUtf8, kEncodeUtf16);
}

}  // namespace tsumugi
