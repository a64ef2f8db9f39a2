// The exported number/text conversions and encodings: C shapes over the engine's own
// conversions (resources/number_text.h, resources/code_pages.h). Names that are aliases are
// defined once and given their second name by the linker.
#include <cstring>
#include <string>

#include "resources/code_pages.h"
#include "resources/number_text.h"
#include "tsumugi/plugin.h"

namespace {

// Copies at most size - 1 bytes and always terminates the buffer. It returns the full text length,
// so a result of size or more means the text was cut. For example, "12345" into size 4 leaves
// "123" and returns 5. A null buffer or a size of 0 writes nothing but still returns the length,
// so such a call measures the text.
size_t intoBuffer(const std::string& text, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// A null text becomes an empty view whatever length says, so a null pointer with a nonzero length
// is never read.
std::string_view bytes(const char* text, size_t length) {
  if (text == nullptr) return {};
  return std::string_view(text, length);
}

// One buffer per function, as the interface promises.
template <auto F>
char* ownedBuffer(auto value) {
  // The buffer is static, so the pointer handed back stays valid after the call. Each F is its own
  // instantiation with its own buffer, so the next call of the same function overwrites the text
  // of the previous one.
  static char buffer[tsumugi::kNumberTextCapacity];
  return F(value, buffer);
}

}  // namespace

extern "C" {

size_t itos10(int value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::itos10(value), buffer, size);
}
size_t itos16(unsigned value, char* buffer, size_t size) {
  // The unsigned value is converted to int32_t, which keeps its 32 bits; 0xFFFFFFFF reaches the
  // engine as -1.
  return intoBuffer(tsumugi::itos16(static_cast<int32_t>(value)), buffer, size);
}
size_t itos32(unsigned value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::itos32(static_cast<int32_t>(value)), buffer, size);
}
size_t lltos10(long long value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::lltos10(value), buffer, size);
}
size_t ultos10(unsigned value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ultos10(value), buffer, size);
}
size_t ttos10(unsigned value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ttos10(value), buffer, size);
}
size_t ulltos10(unsigned long long value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ulltos10(value), buffer, size);
}
size_t ulltos16(unsigned long long value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ulltos16(value), buffer, size);
}
size_t ulltos32(unsigned long long value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ulltos32(value), buffer, size);
}
size_t dtos10(double value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::dtos10(value), buffer, size);
}
size_t ftos10(float value, char* buffer, size_t size) {
  return intoBuffer(tsumugi::ftos10(value), buffer, size);
}

// The counted forms read only length bytes through bytes(), so the text need not be
// null-terminated.
int stoi10(const char* text, size_t length) {
  return tsumugi::stoi10(bytes(text, length));
}
unsigned stoi16(const char* text, size_t length) {
  // The engine's result is converted to unsigned, keeping its bits.
  return static_cast<unsigned>(tsumugi::stoi16(bytes(text, length)));
}
unsigned stoi32(const char* text, size_t length) {
  return static_cast<unsigned>(tsumugi::stoi32(bytes(text, length)));
}
long long stoll10(const char* text, size_t length) {
  return tsumugi::stoll10(bytes(text, length));
}
unsigned long long stoull16(const char* text, size_t length) {
  return tsumugi::stoull16(bytes(text, length));
}
unsigned long long stoull32(const char* text, size_t length) {
  return tsumugi::stoull32(bytes(text, length));
}
double stod10(const char* text, size_t length) {
  return tsumugi::stod10(bytes(text, length));
}
float stof10(const char* text, size_t length) {
  return tsumugi::stof10(bytes(text, length));
}

// The terminated forms pass text straight through, null included, with no empty-string
// substitution of the kind the hash exports use.
int atoi10(const char* text) {
  return tsumugi::atoi10(text);
}
int atoi16(const char* text) {
  return tsumugi::atoi16(text);
}
int atoi32(const char* text) {
  return tsumugi::atoi32(text);
}
long long atoll10(const char* text) {
  return tsumugi::atoll10(text);
}
unsigned long long atoull16(const char* text) {
  return tsumugi::atoull16(text);
}
unsigned long long atoull32(const char* text) {
  return tsumugi::atoull32(text);
}
double atod10(const char* text) {
  return tsumugi::atod10(text);
}
float atof10(const char* text) {
  return tsumugi::atof10(text);
}

// The returned pointer points into the static buffer that ownedBuffer keeps for this function.
char* itoa10(int value) {
  return ownedBuffer<tsumugi::itoa10>(value);
}
char* itoa16(int value) {
  return ownedBuffer<tsumugi::itoa16>(value);
}
char* itoa32(int value) {
  return ownedBuffer<tsumugi::itoa32>(value);
}
char* lltoa10(long long value) {
  // The cast makes the deduced parameter an int64_t rather than long long, which can be a distinct
  // type of the same width.
  return ownedBuffer<tsumugi::lltoa10>(static_cast<int64_t>(value));
}
char* ultoa10(unsigned value) {
  return ownedBuffer<tsumugi::ultoa10>(value);
}
char* ulltoa10(unsigned long long value) {
  return ownedBuffer<tsumugi::ulltoa10>(static_cast<uint64_t>(value));
}
char* ulltoa16(unsigned long long value) {
  return ownedBuffer<tsumugi::ulltoa16>(static_cast<uint64_t>(value));
}
char* ulltoa32(unsigned long long value) {
  return ownedBuffer<tsumugi::ulltoa32>(static_cast<uint64_t>(value));
}
char* dtoa10(double value) {
  return ownedBuffer<tsumugi::dtoa10>(value);
}
char* ftoa10(float value) {
  return ownedBuffer<tsumugi::ftoa10>(value);
}

// The second names of the aliased pairs: the same code, read as the other signedness. The
// declarations in plugin.h give each name its own type, so they are bound here by symbol.
__asm__(
    ".globl stoul10\n.set stoul10, stoi10\n"
    ".globl stoull10\n.set stoull10, stoll10\n"
    ".globl atoul10\n.set atoul10, atoi10\n"
    ".globl atoull10\n.set atoull10, atoll10\n"
    ".globl ttoa10\n.set ttoa10, ultoa10\n");

// The engine's char16_t result is handed back as uint16_t, the interface's C type; the units
// themselves are not copied.
uint16_t* sjis_to_utf16(const char* text, unsigned* length) {
  return reinterpret_cast<uint16_t*>(tsumugi::sjis_to_utf16(text, length));
}
char* sjis_to_utf8(const char* text, unsigned* length) {
  return tsumugi::sjis_to_utf8(text, length);
}
// The only converter here taking a non-const text and a capacity; both go to the engine as they
// are.
char* sjis_to_utf8_s(char* text, unsigned* length, unsigned capacity) {
  return tsumugi::sjis_to_utf8_s(text, length, capacity);
}
// The caller's uint16_t units are read as char16_t, a type of the same size, with no copy.
char* utf16_to_sjis(const uint16_t* units, unsigned* length) {
  return tsumugi::utf16_to_sjis(reinterpret_cast<const char16_t*>(units), length);
}
char* utf16_to_utf8(const uint16_t* units, unsigned* length) {
  return tsumugi::utf16_to_utf8(reinterpret_cast<const char16_t*>(units), length);
}
char* utf8_to_sjis(const char* text, unsigned* length) {
  return tsumugi::utf8_to_sjis(text, length);
}
uint16_t* utf8_to_utf16(const char* text, unsigned* length) {
  return reinterpret_cast<uint16_t*>(tsumugi::utf8_to_utf16(text, length));
}

}  // extern "C"
