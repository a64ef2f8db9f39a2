// The stream standard libraries, written against the public API as any native class is: the
// std_stream base class with the methods every stream has (readblob, readn, writeblob, writen,
// seek, tell, len, eos, flush), the blob class (bytes in memory) and the io library's file class
// (bytes in a file), the blob functions and the io functions dofile and loadfile. Every read is
// bounded by what the stream holds; a blob never grows past the machine's container limit.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "sqstdblob.h"
#include "sqstdio.h"
#include "squirrel/bytecode.h"
#include "squirrel/machine.h"

using namespace tsumugi::squirrel;

namespace {

// The blob and file tags differ from the stream tag only in their low bits. A lookup with
// kStreamTag also accepts blob and file instances, because their classes derive from std_stream.
SQUserPointer const kStreamTag = reinterpret_cast<SQUserPointer>(SQSTD_STREAM_TYPE_TAG);
SQUserPointer const kBlobTag = reinterpret_cast<SQUserPointer>(SQSTD_STREAM_TYPE_TAG | 2);
SQUserPointer const kFileTag = reinterpret_cast<SQUserPointer>(SQSTD_STREAM_TYPE_TAG | 1);

// Scripts cannot make a file larger than this in one read (loadfile).
constexpr long kMaxScriptFile = 64 << 20;

// The machine-wide cap on container sizes. It bounds blob sizes and the size of a single readblob.
int32_t containerLimit(HSQUIRRELVM v) {
  return reinterpret_cast<Thread*>(v)->ss->maxContainer;
}

// The byte stream behind every std_stream instance. The script methods reach Blob or File only
// through these virtual calls.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual SQInteger read(void* buffer, SQInteger size) = 0;  // bytes read
  virtual SQInteger write(const void* buffer, SQInteger size) = 0;
  virtual bool flush() = 0;
  virtual SQInteger tell() = 0;
  virtual SQInteger len() = 0;
  virtual bool seek(SQInteger offset, int origin) = 0;  // origin: SQ_SEEK_*
  // When valid() is false, stream() gives null and every script method throws "invalid stream".
  virtual bool valid() const = 0;
  virtual bool eos() = 0;
};

// An in-memory byte vector with a cursor pos, kept within 0 to the vector's size.
class Blob final : public Stream {
 public:
  explicit Blob(size_t size) : bytes(size, 0) {}
  SQInteger read(void* buffer, SQInteger size) override {
    // Reads are clamped to what lies after pos. For example, reading 10 bytes at pos 6 of 8 gives
    // 2, and reading at the end gives 0.
    SQInteger n = size < 0 ? 0 : std::min<SQInteger>(size, len() - pos);
    if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }
  SQInteger write(const void* buffer, SQInteger size) override {
    if (size <= 0) return 0;
    // Writing past the end grows the vector to pos + size. A write that would end beyond limit
    // writes nothing and returns 0, leaving the blob unchanged.
    if (static_cast<size_t>(pos) + static_cast<size_t>(size) > bytes.size()) {
      if (static_cast<int64_t>(pos) + size > limit) return 0;
      bytes.resize(static_cast<size_t>(pos + size));
    }
    std::memcpy(bytes.data() + pos, buffer, static_cast<size_t>(size));
    pos += size;
    return size;
  }
  bool flush() override { return true; }
  SQInteger tell() override { return pos; }
  SQInteger len() override { return static_cast<SQInteger>(bytes.size()); }
  // The offset is taken from the start, the cursor or the end, depending on origin. The target
  // must lie in 0 to len, so seeking exactly to the end works but past it fails. For example,
  // seek(-2, END) on 8 bytes gives pos 6.
  bool seek(SQInteger offset, int origin) override {
    int64_t target = offset;
    if (origin == SQ_SEEK_CUR) target += pos;
    if (origin == SQ_SEEK_END) target += len();
    if (target < 0 || target > len()) return false;
    pos = static_cast<SQInteger>(target);
    return true;
  }
  bool valid() const override { return true; }
  bool eos() override { return pos >= len(); }
  // Bytes added by growing are zero. Shrinking below pos pulls the cursor back to the new end.
  bool resize(SQInteger size) {
    if (size < 0 || size > limit) return false;
    bytes.resize(static_cast<size_t>(size), 0);
    if (pos > size) pos = size;
    return true;
  }

  std::vector<uint8_t> bytes;
  SQInteger pos = 0;
  // The default cap is 2^26 bytes. adopt replaces it with the machine's container limit.
  int32_t limit = 1 << 26;
};

class File final : public Stream {
 public:
  // owns decides whether close() calls fclose. Files handed in by the host without ownership, such
  // as stdout, stay open.
  File(FILE* f, bool own) : file(f), owns(own) {}
  ~File() override { close(); }
  // After close, file is null, so valid() is false and later stream methods throw instead of
  // touching the FILE.
  void close() {
    if (file != nullptr && owns) std::fclose(file);
    file = nullptr;
  }
  SQInteger read(void* buffer, SQInteger size) override {
    return size > 0 ? static_cast<SQInteger>(std::fread(buffer, 1, size, file)) : 0;
  }
  SQInteger write(const void* buffer, SQInteger size) override {
    return size > 0 ? static_cast<SQInteger>(std::fwrite(buffer, 1, size, file)) : 0;
  }
  bool flush() override { return std::fflush(file) == 0; }
  SQInteger tell() override { return static_cast<SQInteger>(std::ftell(file)); }
  // Measures the length by seeking to the end and back to the saved position. It returns -1 when
  // the position cannot be read or the end cannot be reached.
  SQInteger len() override {
    long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(file);
    std::fseek(file, at, SEEK_SET);
    return static_cast<SQInteger>(end);
  }
  bool seek(SQInteger offset, int origin) override {
    int whence = origin == SQ_SEEK_CUR ? SEEK_CUR : origin == SQ_SEEK_END ? SEEK_END : SEEK_SET;
    return std::fseek(file, offset, whence) == 0;
  }
  bool valid() const override { return file != nullptr; }
  // Follows feof, so it becomes true only after a read has run into the end, not just because the
  // position sits at the end.
  bool eos() override { return std::feof(file) != 0; }

  FILE* file;
  bool owns;
};

// ---------------------------------------------------------------------------------------------
// Classes

void registerMethods(HSQUIRRELVM v, const SQRegFunction* methods, size_t count) {
  // Each entry becomes a native closure with its parameter check and a name for call stacks. It is
  // stored as a slot of the object just below the pushed name and closure (index -3).
  for (size_t k = 0; k < count; ++k) {
    sq_pushstring(v, methods[k].name, -1);
    sq_newclosure(v, methods[k].f, 0);
    sq_setparamscheck(v, methods[k].nparamscheck, methods[k].typemask);
    sq_setnativeclosurename(v, -1, methods[k].name);
    sq_newslot(v, -3, SQFalse);
  }
}

// Pushes the class kept in the registry under `name`.
bool pushRegistered(HSQUIRRELVM v, const char* name) {
  // On success, the registry table is removed and only the class is left. On failure, sq_rawget
  // has dropped the key, so popping the registry restores the stack.
  sq_pushregistrytable(v);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_rawget(v, -2))) {
    sq_pop(v, 1);
    return false;
  }
  sq_remove(v, -2);
  return true;
}
// Stores the value on the stack top in the registry under name and leaves that value on the stack.
// sq_push(-3) copies it above the registry and the key for sq_rawset to consume.
void keepRegistered(HSQUIRRELVM v, const char* name) {
  sq_pushregistrytable(v);
  sq_pushstring(v, name, -1);
  sq_push(v, -3);
  sq_rawset(v, -3);
  sq_pop(v, 1);
}

// Resolves slot 1 to its Stream for any instance whose class is tagged as a stream, including blob
// and file. It gives null for an unconstructed instance or a closed file.
Stream* stream(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kStreamTag)) || p == nullptr) return nullptr;
  auto* s = static_cast<Stream*>(p);
  return s->valid() ? s : nullptr;
}

#define SELF_STREAM()       \
  Stream* self = stream(v); \
  if (self == nullptr) return sq_throwerror(v, "invalid stream");

// Reads into a temporary buffer first, because the new blob must have the size actually read. For
// example, readblob(100) with 30 bytes left makes a 30-byte blob.
SQInteger streamReadBlob(HSQUIRRELVM v) {
  SELF_STREAM();
  SQInteger size = 0;
  sq_getinteger(v, 2, &size);
  if (size <= 0) return sq_throwerror(v, "invalid size");
  // The size is checked against the container limit before the temporary buffer is allocated.
  if (size > containerLimit(v)) return sq_throwerror(v, "size too large");
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  SQInteger got = self->read(buffer.data(), size);
  if (got <= 0) return sq_throwerror(v, "no data left to read");
  // sqstd_createblob leaves the new blob on the stack, and that blob is the method's return value.
  void* out = sqstd_createblob(v, got);
  if (out == nullptr) return SQ_ERROR;
  std::memcpy(out, buffer.data(), static_cast<size_t>(got));
  return 1;
}

// The number formats of readn/writen, one row each: the format letter and the stored type,
// from which come its width and how its bytes become a Squirrel value and back.
template <class T>
void pushStored(HSQUIRRELVM v, const uint8_t* bytes) {
  // The bytes are copied into a T, so they are read in host byte order. Floating types are pushed
  // as floats and the rest as integers. For example, the bytes FF FF read as 'w' give 65535 and as
  // 's' give -1.
  T x;
  std::memcpy(&x, bytes, sizeof x);
  if constexpr (std::is_floating_point_v<T>) {
    sq_pushfloat(v, static_cast<SQFloat>(x));
  } else {
    sq_pushinteger(v, static_cast<SQInteger>(x));
  }
}

template <class T>
void storeValue(SQInteger i, SQFloat f, uint8_t* bytes) {
  // Receives both readings of the script value and keeps the one that matches T, truncated to its
  // width. For example, 300 stored as 'b' becomes 44.
  T x;
  if constexpr (std::is_floating_point_v<T>) {
    x = static_cast<T>(f);
  } else {
    x = static_cast<T>(i);
  }
  std::memcpy(bytes, &x, sizeof x);
}

struct NumberFormat {
  // The format letter, compared with the script's integer argument. A character literal such as
  // 'i' matches it.
  SQInteger letter;
  int size;
  void (*push)(HSQUIRRELVM v, const uint8_t* bytes);
  void (*store)(SQInteger i, SQFloat f, uint8_t* bytes);
};

template <char kLetter, class T>
constexpr NumberFormat numberFormat() {
  // A wider type would overflow the 8-byte buffers that readn and writen use.
  static_assert(sizeof(T) <= 8);
  return {kLetter, static_cast<int>(sizeof(T)), pushStored<T>, storeValue<T>};
}

// 'l' 64-bit integer, 'i' 32-bit, 's' 16-bit signed, 'w' 16-bit unsigned, 'c' 8-bit signed,
// 'b' 8-bit unsigned, 'f' 32-bit float, 'd' 64-bit float.
constexpr NumberFormat kNumberFormats[] = {
    numberFormat<'l', int64_t>(),  numberFormat<'i', int32_t>(), numberFormat<'s', int16_t>(),
    numberFormat<'w', uint16_t>(), numberFormat<'c', int8_t>(),  numberFormat<'b', uint8_t>(),
    numberFormat<'f', float>(),    numberFormat<'d', double>(),
};

const NumberFormat* findNumberFormat(SQInteger letter) {
  for (const NumberFormat& f : kNumberFormats) {
    if (f.letter == letter) return &f;
  }
  // An unknown letter gives null, which the callers turn into "invalid format".
  return nullptr;
}

SQInteger streamReadN(HSQUIRRELVM v) {
  SELF_STREAM();
  SQInteger letter = 0;
  sq_getinteger(v, 2, &letter);
  const NumberFormat* format = findNumberFormat(letter);
  if (format == nullptr) return sq_throwerror(v, "invalid format");
  uint8_t b[8] = {};
  // A short read, such as 3 bytes left for an 'i', throws "io error" and pushes nothing.
  if (self->read(b, format->size) != format->size) return sq_throwerror(v, "io error");
  format->push(v, b);
  return 1;
}

SQInteger streamWriteN(HSQUIRRELVM v) {
  SELF_STREAM();
  SQInteger letter = 0;
  sq_getinteger(v, 3, &letter);
  const NumberFormat* format = findNumberFormat(letter);
  if (format == nullptr) return sq_throwerror(v, "invalid format");
  SQInteger i = 0;
  SQFloat f = 0;
  // The value is read both as an integer and as a float, so that store can keep whichever one the
  // format needs.
  sq_getinteger(v, 2, &i);
  sq_getfloat(v, 2, &f);
  uint8_t b[8];
  format->store(i, f, b);
  if (self->write(b, format->size) != format->size) return sq_throwerror(v, "io error");
  return 0;
}

SQInteger streamWriteBlob(HSQUIRRELVM v) {
  SELF_STREAM();
  SQUserPointer data = nullptr;
  if (SQ_FAILED(sqstd_getblob(v, 2, &data))) return sq_throwerror(v, "invalid parameter");
  SQInteger size = sqstd_getblobsize(v, 2);
  // A partial write throws. Otherwise the blob's full size is returned as the number of bytes
  // written.
  if (self->write(data, size) != size) return sq_throwerror(v, "io error");
  sq_pushinteger(v, size);
  return 1;
}

SQInteger streamSeek(HSQUIRRELVM v) {
  SELF_STREAM();
  SQInteger offset = 0, origin = 'b';
  sq_getinteger(v, 2, &offset);
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &origin);
  int where;
  // origin is a character code: 'b' from the start (the default), 'c' from the cursor, 'e' from
  // the end. The call returns 0 when the seek succeeds and -1 when the stream refused it.
  switch (origin) {
    case 'b':
      where = SQ_SEEK_SET;
      break;
    case 'c':
      where = SQ_SEEK_CUR;
      break;
    case 'e':
      where = SQ_SEEK_END;
      break;
    default:
      return sq_throwerror(v, "invalid origin");
  }
  sq_pushinteger(v, self->seek(offset, where) ? 0 : -1);
  return 1;
}

SQInteger streamTell(HSQUIRRELVM v) {
  SELF_STREAM();
  sq_pushinteger(v, self->tell());
  return 1;
}
SQInteger streamLen(HSQUIRRELVM v) {
  SELF_STREAM();
  sq_pushinteger(v, self->len());
  return 1;
}
SQInteger streamFlush(HSQUIRRELVM v) {
  SELF_STREAM();
  // The result is 1 on success and null on failure, not a boolean. eos below returns its result
  // the same way.
  if (self->flush()) {
    sq_pushinteger(v, 1);
  } else {
    sq_pushnull(v);
  }
  return 1;
}
SQInteger streamEos(HSQUIRRELVM v) {
  SELF_STREAM();
  if (self->eos()) {
    sq_pushinteger(v, 1);
  } else {
    sq_pushnull(v);
  }
  return 1;
}

const SQRegFunction kStreamMethods[] = {
    {"readblob", streamReadBlob, 2, "xn"},
    {"readn", streamReadN, 2, "xn"},
    {"writeblob", streamWriteBlob, -2, "xx"},
    {"writen", streamWriteN, 3, "xnn"},
    {"seek", streamSeek, -2, "xnn"},
    {"tell", streamTell, 1, "x"},
    {"len", streamLen, 1, "x"},
    {"eos", streamEos, 1, "x"},
    {"flush", streamFlush, 1, "x"},
};

// Pushes the std_stream class, making it on first use.
void pushStreamClass(HSQUIRRELVM v) {
  // The registry holds one std_stream class per machine, which blob and file share as their base.
  // The first call builds and stores it, and either way the class ends up on the stack.
  if (pushRegistered(v, "std_stream")) return;
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, kStreamTag);
  registerMethods(v, kStreamMethods, std::size(kStreamMethods));
  keepRegistered(v, "std_stream");
}

// Makes class `name` extending std_stream with `methods`, keeps it in the registry under
// `registryName` and adds it to the table on top of the stack.
void makeStreamClass(HSQUIRRELVM v, const char* name, const char* registryName, SQUserPointer tag,
                     const SQRegFunction* methods, size_t count) {
  // The table's absolute index is saved before the pushes below shift the relative indexes.
  const SQInteger table = sq_gettop(v);
  pushStreamClass(v);
  // With SQTrue, the std_stream class just pushed becomes the new class's base and is replaced on
  // the stack by the new class.
  sq_newclass(v, SQTrue);
  sq_settypetag(v, -1, tag);
  registerMethods(v, methods, count);
  keepRegistered(v, registryName);
  sq_pushstring(v, name, -1);
  sq_push(v, -2);
  // A copy of the class goes into the target table under name. The pop then removes the class
  // itself, so the stack ends as it began.
  sq_newslot(v, table, SQFalse);
  sq_pop(v, 1);
}

// ---------------------------------------------------------------------------------------------
// blob

SQInteger releaseBlob(SQUserPointer p, SQInteger) {
  delete static_cast<Blob*>(p);
  return 1;
}

// Gives null when idx is not a blob instance, for example a file or a plain stream.
Blob* blob(HSQUIRRELVM v, SQInteger idx) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kBlobTag))) return nullptr;
  return static_cast<Blob*>(p);
}

#define SELF_BLOB()        \
  Blob* self = blob(v, 1); \
  if (self == nullptr) return sq_throwerror(v, "invalid blob");

// Hands b to the instance in slot 1 and sets its limit to the machine's current container limit.
// Both the constructor and _cloned go through here.
void adopt(HSQUIRRELVM v, Blob* b) {
  b->limit = containerLimit(v);
  sq_setinstanceup(v, 1, b);
  sq_setreleasehook(v, 1, releaseBlob);
}

SQInteger blobConstructor(HSQUIRRELVM v) {
  SQInteger size = 0;
  if (sq_gettop(v) > 1) sq_getinteger(v, 2, &size);
  if (size < 0) return sq_throwerror(v, "cannot create blob with negative size");
  if (size > containerLimit(v)) return sq_throwerror(v, "size too large");
  // Constructing an instance again frees the Blob it already held.
  delete blob(v, 1);
  adopt(v, new Blob(static_cast<size_t>(size)));
  return 0;
}

SQInteger blobResize(HSQUIRRELVM v) {
  SELF_BLOB();
  SQInteger size = 0;
  sq_getinteger(v, 2, &size);
  if (!self->resize(size)) return sq_throwerror(v, "resize failed");
  return 0;
}

template <int kWidth>
SQInteger blobSwap(HSQUIRRELVM v) {
  SELF_BLOB();
  // Reverses each whole group of kWidth bytes and leaves a trailing partial group as it is. For
  // example, swap4 on 6 bytes reverses bytes 0 to 3 only.
  for (size_t k = 0; k + kWidth <= self->bytes.size(); k += kWidth) {
    for (int a = 0, b = kWidth - 1; a < b; ++a, --b)
      std::swap(self->bytes[k + a], self->bytes[k + b]);
  }
  return 0;
}

SQInteger blobGet(HSQUIRRELVM v) {
  SELF_BLOB();
  if (sq_gettype(v, 2) != OT_INTEGER) return sq_throwerror(v, "wrong index");
  SQInteger idx = 0;
  sq_getinteger(v, 2, &idx);
  // Indexes count bytes from 0, and each read gives a value from 0 to 255.
  if (idx < 0 || idx >= self->len()) return sq_throwerror(v, "index out of range");
  sq_pushinteger(v, self->bytes[static_cast<size_t>(idx)]);
  return 1;
}

SQInteger blobSet(HSQUIRRELVM v) {
  SELF_BLOB();
  if (sq_gettype(v, 2) != OT_INTEGER) return sq_throwerror(v, "wrong index");
  SQInteger idx = 0, value = 0;
  sq_getinteger(v, 2, &idx);
  sq_getinteger(v, 3, &value);
  if (idx < 0 || idx >= self->len()) return sq_throwerror(v, "index out of range");
  // Only the low 8 bits are stored (257 becomes 1), but the assigned value is returned exactly as
  // given.
  self->bytes[static_cast<size_t>(idx)] = static_cast<uint8_t>(value);
  sq_push(v, 3);
  return 1;
}

// Drives foreach over the blob: a null key starts at index 0, each index yields the next, and
// reaching the length ends the loop with null.
SQInteger blobNextI(HSQUIRRELVM v) {
  SELF_BLOB();
  SQInteger next = 0;
  if (sq_gettype(v, 2) == OT_INTEGER) {
    sq_getinteger(v, 2, &next);
    ++next;
  }
  if (next < self->len()) {
    sq_pushinteger(v, next);
  } else {
    sq_pushnull(v);
  }
  return 1;
}

SQInteger blobTypeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "blob", -1);
  return 1;
}

// Argument 2 is the original blob. The copy takes both its bytes and its cursor position.
SQInteger blobCloned(HSQUIRRELVM v) {
  Blob* original = blob(v, 2);
  if (original == nullptr) return sq_throwerror(v, "invalid blob");
  auto* copy = new Blob(0);
  copy->bytes = original->bytes;
  copy->pos = original->pos;
  adopt(v, copy);
  return 0;
}

const SQRegFunction kBlobMethods[] = {
    {"constructor", blobConstructor, -1, "xn"},
    {"resize", blobResize, 2, "xn"},
    {"swap2", blobSwap<2>, 1, "x"},
    {"swap4", blobSwap<4>, 1, "x"},
    {"_get", blobGet, 2, "x."},
    {"_set", blobSet, 3, "x.n"},
    {"_nexti", blobNextI, 2, "x."},
    {"_typeof", blobTypeOf, 1, "x"},
    {"_cloned", blobCloned, 2, "xx"},
};

SQInteger castF2I(HSQUIRRELVM v) {
  SQFloat f = 0;
  sq_getfloat(v, 2, &f);
  SQInteger i;
  // Copies the float's bits into the integer unchanged. No numeric conversion takes place.
  std::memcpy(&i, &f, sizeof i);
  sq_pushinteger(v, i);
  return 1;
}
SQInteger castI2F(HSQUIRRELVM v) {
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  SQFloat f;
  std::memcpy(&f, &i, sizeof f);
  sq_pushfloat(v, f);
  return 1;
}
SQInteger swap2(HSQUIRRELVM v) {
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  uint16_t x = static_cast<uint16_t>(i);
  // Swaps the two low bytes and reads the result as a signed 16-bit value. For example, 0x0080
  // becomes 0x8000, which is -32768.
  sq_pushinteger(v, static_cast<int16_t>(static_cast<uint16_t>((x >> 8) | (x << 8))));
  return 1;
}
SQInteger swap4(HSQUIRRELVM v) {
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  // Reverses the four low bytes. For example, 0x01020304 becomes 0x04030201.
  sq_pushinteger(v, static_cast<SQInteger>(__builtin_bswap32(static_cast<uint32_t>(i))));
  return 1;
}
SQInteger swapFloat(HSQUIRRELVM v) {
  SQFloat f = 0;
  sq_getfloat(v, 2, &f);
  uint32_t x;
  std::memcpy(&x, &f, 4);
  // Reverses the four bytes of the float's representation and reads them back as a float.
  x = __builtin_bswap32(x);
  std::memcpy(&f, &x, 4);
  sq_pushfloat(v, f);
  return 1;
}

const SQRegFunction kBlobFunctions[] = {
    {"castf2i", castF2I, 2, ".n"}, {"casti2f", castI2F, 2, ".n"},     {"swap2", swap2, 2, ".n"},
    {"swap4", swap4, 2, ".n"},     {"swapfloat", swapFloat, 2, ".n"},
};

// ---------------------------------------------------------------------------------------------
// file

SQInteger releaseFile(SQUserPointer p, SQInteger) {
  delete static_cast<File*>(p);
  return 1;
}

// fopen modes only: r, w or a, then optionally + and b in either order.
bool validMode(const char* mode) {
  // For example, "rb+" and "a+b" pass, while "rw", "r++" and "rt" fail.
  if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
  bool plus = false, binary = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+' && !plus) {
      plus = true;
    } else if (*p == 'b' && !binary) {
      binary = true;
    } else {
      return false;
    }
  }
  return true;
}

SQInteger fileConstructor(HSQUIRRELVM v) {
  FILE* f = nullptr;
  bool own = true;
  // There are two forms. A file name with an optional mode string opens a file that the object
  // owns. A host FILE* passed as a userpointer, with an optional flag, is owned only when the flag
  // is true.
  if (sq_gettype(v, 2) == OT_STRING) {
    const SQChar* name = nullptr;
    const SQChar* mode = "r";
    sq_getstring(v, 2, &name);
    if (sq_gettop(v) > 2 && SQ_FAILED(sq_getstring(v, 3, &mode)))
      return sq_throwerror(v, "invalid mode");
    if (!validMode(mode)) return sq_throwerror(v, "invalid mode");
    f = std::fopen(name, mode);
    if (f == nullptr) {
      // The message includes the strerror text for errno, which fopen has just set.
      std::string why = std::string("cannot open file ") + name + ": " + std::strerror(errno);
      return sq_throwerror(v, why.c_str());
    }
  } else if (sq_gettype(v, 2) == OT_USERPOINTER) {
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, 2, &p);
    f = static_cast<FILE*>(p);
    SQBool b = SQFalse;
    if (sq_gettop(v) > 2) sq_getbool(v, 3, &b);
    own = b != SQFalse;
  } else {
    return sq_throwerror(v, "wrong parameter");
  }
  SQUserPointer old = nullptr;
  // Any File already on the instance is deleted, which closes it if it was owned.
  if (SQ_SUCCEEDED(sq_getinstanceup(v, 1, &old, kFileTag))) delete static_cast<File*>(old);
  sq_setinstanceup(v, 1, new File(f, own));
  sq_setreleasehook(v, 1, releaseFile);
  return 0;
}

SQInteger fileClose(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kFileTag)) || p == nullptr)
    return sq_throwerror(v, "invalid file");
  // Closes the FILE but keeps the File object on the instance. Later stream calls then find it
  // invalid and throw "invalid stream".
  static_cast<File*>(p)->close();
  return 0;
}

SQInteger fileTypeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "file", -1);
  return 1;
}

const SQRegFunction kFileMethods[] = {
    {"constructor", fileConstructor, -2, "x"},
    {"close", fileClose, 1, "x"},
    {"_typeof", fileTypeOf, 1, "x"},
};

SQInteger ioLoadFile(HSQUIRRELVM v) {
  const SQChar* name = nullptr;
  sq_getstring(v, 2, &name);
  SQBool printError = SQFalse;
  if (sq_gettop(v) > 2) sq_getbool(v, 3, &printError);
  // On success, the compiled closure is left on the stack as the return value.
  if (SQ_FAILED(sqstd_loadfile(v, name, printError))) return SQ_ERROR;
  return 1;
}

SQInteger ioDoFile(HSQUIRRELVM v) {
  const SQChar* name = nullptr;
  sq_getstring(v, 2, &name);
  SQBool printError = SQFalse;
  if (sq_gettop(v) > 2) sq_getbool(v, 3, &printError);
  sq_push(v, 1);  // the caller's `this` is the script's `this`
  if (SQ_FAILED(sqstd_dofile(v, name, SQTrue, printError))) return SQ_ERROR;
  return 1;
}

SQInteger ioWriteClosureToFile(HSQUIRRELVM v) {
  const SQChar* name = nullptr;
  sq_getstring(v, 2, &name);
  // Pushes the closure in argument 3 so that sqstd_writeclosuretofile finds it on top, and pops it
  // afterwards.
  sq_push(v, 3);
  const SQRESULT r = sqstd_writeclosuretofile(v, name);
  sq_pop(v, 1);
  return SQ_SUCCEEDED(r) ? 0 : SQ_ERROR;
}

SQInteger writeToFile(SQUserPointer file, SQUserPointer data, SQInteger size) {
  // The writer callback for sq_writeclosure, with the FILE* as its user pointer. It returns the
  // number of bytes written.
  return static_cast<SQInteger>(std::fwrite(data, 1, size, static_cast<FILE*>(file)));
}

const SQRegFunction kIoFunctions[] = {
    {"loadfile", ioLoadFile, -2, ".sb"},
    {"dofile", ioDoFile, -2, ".sb"},
    {"writeclosuretofile", ioWriteClosureToFile, 3, ".sc"},
};

void registerFunctions(HSQUIRRELVM v, const SQRegFunction* functions, size_t count) {
  registerMethods(v, functions, count);
}

void addStandardFile(HSQUIRRELVM v, const char* name, FILE* f) {
  // The standard stream is wrapped without ownership, so closing or releasing the object never
  // calls fclose on the process's own stream.
  sq_pushstring(v, name, -1);
  sqstd_createfile(v, f, SQFalse);
  sq_newslot(v, -3, SQFalse);
}

}  // namespace

extern "C" {

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size) {
  // Builds the blob through the registered std_blob class, with the root table as `this`, so the
  // constructor's size checks run. On failure, the stack is restored to its height on entry.
  const SQInteger top = sq_gettop(v);
  if (!pushRegistered(v, "std_blob")) return nullptr;
  sq_pushroottable(v);
  sq_pushinteger(v, size);
  if (SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse))) {
    sq_settop(v, top);
    return nullptr;
  }
  // Removes the class and leaves the new instance on the stack, then returns a pointer to its
  // bytes.
  sq_remove(v, -2);
  Blob* b = blob(v, -1);
  return b != nullptr ? static_cast<SQUserPointer>(b->bytes.data()) : nullptr;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr) {
  Blob* b = blob(v, idx);
  if (b == nullptr) return SQ_ERROR;
  *ptr = b->bytes.data();
  return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx) {
  Blob* b = blob(v, idx);
  // Gives -1 when the value at idx is not a blob.
  return b != nullptr ? b->len() : -1;
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v) {
  if (sq_gettop(v) < 1 || sq_gettype(v, -1) != OT_TABLE) return sq_throwerror(v, "table expected");
  makeStreamClass(v, "blob", "std_blob", kBlobTag, kBlobMethods, std::size(kBlobMethods));
  registerFunctions(v, kBlobFunctions, std::size(kBlobFunctions));
  return SQ_OK;
}

SQFILE sqstd_fopen(const SQChar* filename, const SQChar* mode) {
  // A mode that validMode rejects gives null without calling fopen.
  return validMode(mode) ? std::fopen(filename, mode) : nullptr;
}
SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file) {
  return static_cast<SQInteger>(std::fread(buffer, size, count, static_cast<FILE*>(file)));
}
SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file) {
  return static_cast<SQInteger>(std::fwrite(buffer, size, count, static_cast<FILE*>(file)));
}
SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin) {
  // Any origin other than SQ_SEEK_CUR or SQ_SEEK_END counts from the start.
  int whence = origin == SQ_SEEK_CUR ? SEEK_CUR : origin == SQ_SEEK_END ? SEEK_END : SEEK_SET;
  return std::fseek(static_cast<FILE*>(file), offset, whence);
}
SQInteger sqstd_ftell(SQFILE file) {
  return static_cast<SQInteger>(std::ftell(static_cast<FILE*>(file)));
}
SQInteger sqstd_fflush(SQFILE file) {
  return std::fflush(static_cast<FILE*>(file));
}
SQInteger sqstd_fclose(SQFILE file) {
  return std::fclose(static_cast<FILE*>(file));
}
SQInteger sqstd_feof(SQFILE file) {
  return std::feof(static_cast<FILE*>(file));
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own) {
  // Constructs the object through the registered std_file class, the way sqstd_createblob does. It
  // fails when the io library has not been registered in this machine.
  const SQInteger top = sq_gettop(v);
  if (!pushRegistered(v, "std_file")) return sq_throwerror(v, "the io library is not registered");
  sq_pushroottable(v);
  sq_pushuserpointer(v, file);
  sq_pushbool(v, own);
  if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse))) {
    sq_settop(v, top);
    return SQ_ERROR;
  }
  sq_remove(v, -2);
  return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kFileTag)) || p == nullptr)
    return sq_throwerror(v, "not a file");
  *file = static_cast<File*>(p)->file;
  return SQ_OK;
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror) {
  FILE* f = std::fopen(filename, "rb");
  if (f == nullptr)
    return sq_throwerror(v, (std::string("cannot open the file ") + filename).c_str());
  std::string text;
  char chunk[65536];
  size_t n;
  // The whole file is read in 64 KiB chunks.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // The cap is checked before each append, so the text never exceeds 64 MiB.
    if (text.size() + n > static_cast<size_t>(kMaxScriptFile)) {
      std::fclose(f);
      return sq_throwerror(v, "the file is too large");
    }
    text.append(chunk, n);
  }
  std::fclose(f);
  // A compiled file starts with the stream tag, then the compiled function.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == (SQ_BYTECODE_STREAM_TAG & 0xff) &&
      static_cast<unsigned char>(text[1]) == (SQ_BYTECODE_STREAM_TAG >> 8)) {
    std::string error;
    Value c =
        readBytecode(*reinterpret_cast<Thread*>(v)->ss, std::string_view(text).substr(2), error);
    if (c.isNull()) return sq_throwerror(v, (std::string(filename) + ": " + error).c_str());
    reinterpret_cast<Thread*>(v)->push(c);
    return SQ_OK;
  }
  // Skips a leading UTF-8 byte-order mark before compiling.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  return sq_compilebuffer(v, text.data() + start, static_cast<SQInteger>(text.size() - start),
                          filename, printerror);
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror) {
  if (SQ_FAILED(sqstd_loadfile(v, filename, printerror))) return SQ_ERROR;
  // After loading, the caller's `this` sits just under the closure and is copied on top as the
  // call's only argument.
  sq_push(v, -2);  // `this`, which the caller pushed
  if (SQ_FAILED(sq_call(v, 1, retval, SQTrue))) {
    sq_pop(v, 1);
    return SQ_ERROR;
  }
  // sq_call leaves the closure on the stack. Removing it leaves only the result, if one was asked
  // for, above the caller's `this`, which stays on the stack.
  if (retval) {
    sq_remove(v, -2);  // the closure
  } else {
    sq_pop(v, 1);
  }
  return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename) {
  FILE* f = std::fopen(filename, "wb");
  if (f == nullptr)
    return sq_throwerror(v, (std::string("cannot open the file ") + filename).c_str());
  // The tag goes first, low byte first, in the layout sqstd_loadfile checks for.
  const unsigned char tag[2] = {SQ_BYTECODE_STREAM_TAG & 0xff, SQ_BYTECODE_STREAM_TAG >> 8};
  SQRESULT r = std::fwrite(tag, 1, 2, f) == 2 ? sq_writeclosure(v, writeToFile, f)
                                              : sq_throwerror(v, "io error");
  // A failed fclose counts as an error only when nothing failed earlier, so the first error is the
  // one reported.
  if (std::fclose(f) != 0 && SQ_SUCCEEDED(r)) r = sq_throwerror(v, "io error");
  // A half-written file would only fail later, when loaded.
  if (SQ_FAILED(r)) std::remove(filename);
  return r;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v) {
  if (sq_gettop(v) < 1 || sq_gettype(v, -1) != OT_TABLE) return sq_throwerror(v, "table expected");
  // The file class must exist before addStandardFile runs, because sqstd_createfile builds its
  // objects through the registered std_file class.
  makeStreamClass(v, "file", "std_file", kFileTag, kFileMethods, std::size(kFileMethods));
  registerFunctions(v, kIoFunctions, std::size(kIoFunctions));
  addStandardFile(v, "stdout", stdout);
  addStandardFile(v, "stdin", stdin);
  addStandardFile(v, "stderr", stderr);
  return SQ_OK;
}

}  // extern "C"
