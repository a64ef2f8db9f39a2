// Number/text conversions shared by the script engine and the plugin exports: the writers
// (`itoa10`, `dtoa10`, `itos10`, ...) and the readers (`atoi10`, `atod10`, `stoi10`, ...). The
// digits in a name give the base, the prefix the type: i int32, ul/t uint32, ll int64, ull
// uint64, d double, f float. They never consult the locale and the readers do no validation:
// every byte after the sign adds its digit value ('0'..'9' = 0..9, 'A'..'V' and 'a'..'v' =
// 10..31, anything else 0) until the end, overflowing silently. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi {

// Every "toa" writer fits its longest text and the NUL in a buffer of this many bytes.
inline constexpr size_t kNumberTextCapacity = 32;

// Writers: fill `buffer` with a NUL-terminated text and return it. Bases 16 and 32 print the
// unsigned value in upper case with no prefix.
char* itoa10(int32_t value, char* buffer);
char* itoa16(int32_t value, char* buffer);
char* itoa32(int32_t value, char* buffer);
char* lltoa10(int64_t value, char* buffer);
char* ultoa10(uint32_t value, char* buffer);
char* ulltoa10(uint64_t value, char* buffer);
char* ulltoa16(uint64_t value, char* buffer);
char* ulltoa32(uint64_t value, char* buffer);
char* ttoa10(uint32_t value, char* buffer);
// "0" for 0; else an optional '-', the integer part, and when the fraction rounds to a nonzero
// millionth, '.' and up to six fraction digits without trailing zeros.
char* dtoa10(double value, char* buffer);
char* ftoa10(float value, char* buffer);

std::string itos10(int32_t value);
std::string itos16(int32_t value);
std::string itos32(int32_t value);
std::string lltos10(int64_t value);
std::string ultos10(uint32_t value);
std::string ulltos10(uint64_t value);
std::string ulltos16(uint64_t value);
std::string ulltos32(uint64_t value);
std::string ttos10(uint32_t value);
std::string dtos10(double value);
std::string ftos10(float value);

// Readers of NUL-terminated text. Decimal readers skip blanks (space, tab) and take one sign;
// base 16 and 32 readers skip blanks and take no sign. The decimal fraction readers accumulate
// the digits after the first '.' too and divide by ten per such byte.
int32_t atoi10(const char* text);
int32_t atoi16(const char* text);
int32_t atoi32(const char* text);
int64_t atoll10(const char* text);
uint32_t atoul10(const char* text);
uint64_t atoull10(const char* text);
uint64_t atoull16(const char* text);
uint64_t atoull32(const char* text);
double atod10(const char* text);
float atof10(const char* text);

// The same rules over a text object's bytes (up to its end or a NUL byte).
int32_t stoi10(std::string_view text);
int32_t stoi16(std::string_view text);
int32_t stoi32(std::string_view text);
int64_t stoll10(std::string_view text);
uint32_t stoul10(std::string_view text);
uint64_t stoull10(std::string_view text);
uint64_t stoull16(std::string_view text);
uint64_t stoull32(std::string_view text);
double stod10(std::string_view text);
float stof10(std::string_view text);

}  // namespace tsumugi
