/*
 * Converts between numbers and text without the locale. The writers collect digits least
 * significant first in a local array, then copy them reversed into the caller's buffer. The "tos"
 * functions wrap each writer around a stack buffer of kNumberTextCapacity bytes. The readers cut
 * the text at its first NUL, skip blanks and, for decimal, take a sign. They then fold every byte
 * through kDigitValue into a wrapping 64-bit value. The narrower result types are taken by
 * truncating that value.
 */
#include "resources/number_text.h"

#include <array>
#include <cmath>
#include <cstring>

namespace tsumugi {
namespace {

// Indexed by value % base, so this serves every base up to 32.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Bytes not listed stay 0, so any non-digit counts as digit 0. For example "1x" reads as 10 in
// base 10.
constexpr std::array<uint8_t, 256> makeDigitValues() {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'V'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'v'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}
constexpr std::array<uint8_t, 256> kDigitValue = makeDigitValues();

// The do-while makes value 0 print "0" instead of an empty text.
char* writeUnsigned(uint64_t value, unsigned base, bool negative, char* buffer) {
  // 64 places would hold even base 2 of a uint64_t. With the bases used here the most is 20
  // decimal digits.
  char digits[64];
  size_t n = 0;
  do {
    digits[n++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  char* out = buffer;
  if (negative) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return buffer;
}

char* writeSigned(int64_t value, char* buffer) {
  // The magnitude is taken in unsigned arithmetic so that the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return writeUnsigned(magnitude, 10, value < 0, buffer);
}

std::string_view skipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

std::string_view upToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

uint64_t accumulate(std::string_view digits, unsigned base) {
  uint64_t value = 0;
  // Digit values above the base are not rejected: in base 10, "1F" gives 1*10+15 = 25. The sum
  // wraps modulo 2^64.
  for (unsigned char c : digits) value = value * base + kDigitValue[c];
  return value;
}

// Decimal readers: blanks, one optional sign, then every byte's digit value. Returns the
// magnitude in wrapping unsigned arithmetic and whether the sign was '-'.
uint64_t readDecimal(std::string_view text, bool& negative) {
  // The NUL cut comes first, so nothing after a NUL byte is ever read.
  text = skipBlanks(upToNul(text));
  negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return accumulate(text, 10);
}

int64_t readSignedDecimal(std::string_view text) {
  bool negative = false;
  uint64_t magnitude = readDecimal(text, negative);
  // The negation is done in unsigned arithmetic and then reinterpreted. "-5" gives 2^64-5, which
  // casts back to -5.
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

uint64_t readUnsignedBase(std::string_view text, unsigned base) {
  return accumulate(skipBlanks(upToNul(text)), base);
}

double readFraction(std::string_view text) {
  text = skipBlanks(upToNul(text));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Only the first '.' splits the text. A later '.' counts as digit 0 and still adds a fraction
  // digit: "1.2.3" accumulates 1203 over 3 digits and reads as 1.203.
  size_t dot = text.find('.');
  uint64_t value = accumulate(text.substr(0, dot), 10);
  int fractionDigits = 0;
  if (dot != std::string_view::npos) {
    for (unsigned char c : text.substr(dot + 1)) {
      value = value * 10 + kDigitValue[c];
      ++fractionDigits;
    }
  }
  double result = static_cast<double>(static_cast<int64_t>(value));
  // Integer and fraction digits are accumulated together and divided once. "3.25" gives 325 / 10^2
  // = 3.25.
  if (fractionDigits > 0) result /= std::pow(10.0, fractionDigits);
  return negative ? -result : result;
}

// A text object from a buffer writer's result; each call has its own buffer, so the text
// writers are reentrant.
template <typename Value>
std::string asText(char* (*writer)(Value, char*), Value value) {
  // The longest writer text is dtoa10 with a saturated integer: '-', 20 digits, '.' and 6 fraction
  // digits make 28 characters plus the NUL.
  char buffer[kNumberTextCapacity];
  return writer(value, buffer);
}

// A null pointer reads as empty text, so every "ato" reader returns 0 for it.
std::string_view cText(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

}  // namespace

char* itoa10(int32_t value, char* buffer) {
  return writeSigned(value, buffer);
}
char* itoa16(int32_t value, char* buffer) {
  // The value is reinterpreted as uint32_t, so negatives print in two's complement: -1 gives
  // "FFFFFFFF".
  return writeUnsigned(static_cast<uint32_t>(value), 16, false, buffer);
}
char* itoa32(int32_t value, char* buffer) {
  // -1 becomes 2^32-1, which has a top base-32 digit of 3 (2^32 / 32^6 = 4) followed by six V
  // digits, giving "3VVVVVV".
  return writeUnsigned(static_cast<uint32_t>(value), 32, false, buffer);
}
char* lltoa10(int64_t value, char* buffer) {
  return writeSigned(value, buffer);
}
char* ultoa10(uint32_t value, char* buffer) {
  return writeUnsigned(value, 10, false, buffer);
}
char* ulltoa10(uint64_t value, char* buffer) {
  return writeUnsigned(value, 10, false, buffer);
}
char* ulltoa16(uint64_t value, char* buffer) {
  return writeUnsigned(value, 16, false, buffer);
}
char* ulltoa32(uint64_t value, char* buffer) {
  return writeUnsigned(value, 32, false, buffer);
}
char* ttoa10(uint32_t value, char* buffer) {
  return writeUnsigned(value, 10, false, buffer);
}

char* dtoa10(double value, char* buffer) {
  // Infinities and NaN have no digits to print: they read as 0, as they do as integers.
  if (value == 0 || !std::isfinite(value)) return std::strcpy(buffer, "0");
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  // The integer part is kept in 64 bits (saturating), so large values still print their digits.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // Magnitudes of 2^64 and above all print as 18446744073709551615 with no fraction.
  uint64_t integer = magnitude >= kTwoTo64 ? UINT64_MAX : static_cast<uint64_t>(magnitude);
  double fraction = magnitude >= kTwoTo64 ? 0 : magnitude - static_cast<double>(integer);
  // Rounds to the nearest millionth: 2.5000004 gives 500000.4 + 0.5, which truncates to 500000.
  auto millionths = static_cast<uint32_t>(fraction * 1000000 + 0.5);
  if (millionths >= 1000000) {
    // The fraction rounded up to a whole: carry it rather than print ".1" for 0.9999999.
    millionths = 0;
    if (integer != UINT64_MAX) ++integer;
  }
  // A magnitude that rounds to nothing prints "0" with no sign: -0.0000004 gives "0", not "-0".
  if (integer == 0 && millionths == 0) return std::strcpy(buffer, "0");
  writeUnsigned(integer, 10, negative, buffer);
  if (millionths != 0) {
    char* out = buffer + std::strlen(buffer);
    *out++ = '.';
    // Digits are emitted from the tenths down and stop once the remainder is 0. 250000 gives ".25"
    // and 5 gives ".000005".
    for (uint32_t scale = 100000; scale > 0 && millionths != 0; scale /= 10) {
      *out++ = static_cast<char>('0' + millionths / scale);
      millionths %= scale;
    }
    *out = '\0';
  }
  return buffer;
}

char* ftoa10(float value, char* buffer) {
  // The float is widened to double first. The rounding to millionths hides its binary error: 0.1f
  // prints "0.1".
  return dtoa10(value, buffer);
}

std::string itos10(int32_t value) {
  return asText(itoa10, value);
}
std::string itos16(int32_t value) {
  return asText(itoa16, value);
}
std::string itos32(int32_t value) {
  return asText(itoa32, value);
}
std::string lltos10(int64_t value) {
  return asText(lltoa10, value);
}
std::string ultos10(uint32_t value) {
  return asText(ultoa10, value);
}
std::string ulltos10(uint64_t value) {
  return asText(ulltoa10, value);
}
std::string ulltos16(uint64_t value) {
  return asText(ulltoa16, value);
}
std::string ulltos32(uint64_t value) {
  return asText(ulltoa32, value);
}
std::string ttos10(uint32_t value) {
  return asText(ttoa10, value);
}
std::string dtos10(double value) {
  return asText(dtoa10, value);
}
std::string ftos10(float value) {
  return asText(ftoa10, value);
}

int32_t stoi10(std::string_view text) {
  return static_cast<int32_t>(readSignedDecimal(text));
}
int32_t stoi16(std::string_view text) {
  // The 64-bit sum is truncated to its low 32 bits, so "FFFFFFFF" reads as -1.
  return static_cast<int32_t>(readUnsignedBase(text, 16));
}
int32_t stoi32(std::string_view text) {
  return static_cast<int32_t>(readUnsignedBase(text, 32));
}
int64_t stoll10(std::string_view text) {
  return readSignedDecimal(text);
}
uint32_t stoul10(std::string_view text) {
  // The signed reading is reinterpreted, so "-1" gives 4294967295.
  return static_cast<uint32_t>(readSignedDecimal(text));
}
uint64_t stoull10(std::string_view text) {
  // "-1" gives UINT64_MAX here.
  return static_cast<uint64_t>(readSignedDecimal(text));
}
uint64_t stoull16(std::string_view text) {
  return readUnsignedBase(text, 16);
}
uint64_t stoull32(std::string_view text) {
  return readUnsignedBase(text, 32);
}
double stod10(std::string_view text) {
  return readFraction(text);
}
float stof10(std::string_view text) {
  return static_cast<float>(readFraction(text));
}

int32_t atoi10(const char* text) {
  return stoi10(cText(text));
}
int32_t atoi16(const char* text) {
  return stoi16(cText(text));
}
int32_t atoi32(const char* text) {
  return stoi32(cText(text));
}
int64_t atoll10(const char* text) {
  return stoll10(cText(text));
}
uint32_t atoul10(const char* text) {
  return stoul10(cText(text));
}
uint64_t atoull10(const char* text) {
  return stoull10(cText(text));
}
uint64_t atoull16(const char* text) {
  return stoull16(cText(text));
}
uint64_t atoull32(const char* text) {
  return stoull32(cText(text));
}
double atod10(const char* text) {
  return stod10(cText(text));
}
float atof10(const char* text) {
  return stof10(cText(text));
}

}  // namespace tsumugi
