// The standard libraries registered by registerStandardLibraries: math, string (format, strip,
// split and the regexp class of std_regexp.h), and system (clock, time, date, getenv, remove,
// rename; no function that runs a shell command). Blob and io live in std_streams.cpp.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "sqstdblob.h"
#include "sqstdio.h"
#include "squirrel/machine.h"
#include "squirrel/native_support.h"
#include "squirrel/std_regexp.h"

namespace tsumugi::squirrel {

namespace {

// ---- math

float num(Thread* v, int i) {
  // Accepts an integer or a float and gives a float. The '.n' type masks in kMath let both kinds
  // through.
  return arg(v, i).toFloat();
}

// Defines math_NAME, which reads argument 1 as x, evaluates EXPR and returns the result as a
// float. For example, SQ_MATH_1(floor, std::floor(x)) defines math_floor.
#define SQ_MATH_1(NAME, EXPR)                       \
  int32_t math_##NAME(Thread* v) {                  \
    float x = num(v, 1);                            \
    return ret(v, Value(static_cast<float>(EXPR))); \
  }
SQ_MATH_1(sqrt, std::sqrt(x))
SQ_MATH_1(sin, std::sin(x))
SQ_MATH_1(cos, std::cos(x))
SQ_MATH_1(tan, std::tan(x))
SQ_MATH_1(asin, std::asin(x))
SQ_MATH_1(acos, std::acos(x))
SQ_MATH_1(atan, std::atan(x))
SQ_MATH_1(log, std::log(x))
SQ_MATH_1(log10, std::log10(x))
SQ_MATH_1(exp, std::exp(x))
SQ_MATH_1(floor, std::floor(x))
SQ_MATH_1(ceil, std::ceil(x))
SQ_MATH_1(fabs, std::fabs(x))
#undef SQ_MATH_1

int32_t math_atan2(Thread* v) {
  return ret(v, Value(std::atan2(num(v, 1), num(v, 2))));
}
int32_t math_pow(Thread* v) {
  return ret(v, Value(std::pow(num(v, 1), num(v, 2))));
}
int32_t math_abs(Thread* v) {
  int32_t i = arg(v, 1).toInt();
  // The negation is done in uint32_t so it never overflows a signed int. For example, -5 becomes
  // 5, and non-negative values are returned unchanged.
  return retInt(v, i < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : i);
}

// The random generator of the 32-bit C library the games were built with: a linear
// congruential generator giving 15-bit values.
uint32_t randState = 1;
constexpr int32_t kRandMax = 0x7fff;
// The generator state is one global for the whole process, so seeding it from any machine affects
// every machine.
int32_t math_srand(Thread* v) {
  randState = static_cast<uint32_t>(arg(v, 1).toInt());
  return 0;
}
int32_t math_rand(Thread* v) {
  // Each call advances the state, then returns bits 16 to 30. Starting from state 1, the new state
  // is 2745024 and the result is 2745024 >> 16 = 41.
  randState = randState * 214013u + 2531011u;
  return retInt(v, static_cast<int32_t>((randState >> 16) & kRandMax));
}

// Each entry lists the script name, the native function, the parameter count including `this`, and
// the type mask. A count of 2 with '.n' means `this` plus one number. rand's count of 1 with no
// mask means it takes no arguments.
const NativeEntry kMath[] = {
    {"sqrt", math_sqrt, 2, ".n"},    {"sin", math_sin, 2, ".n"},   {"cos", math_cos, 2, ".n"},
    {"asin", math_asin, 2, ".n"},    {"acos", math_acos, 2, ".n"}, {"log", math_log, 2, ".n"},
    {"log10", math_log10, 2, ".n"},  {"tan", math_tan, 2, ".n"},   {"atan", math_atan, 2, ".n"},
    {"atan2", math_atan2, 3, ".nn"}, {"pow", math_pow, 3, ".nn"},  {"floor", math_floor, 2, ".n"},
    {"ceil", math_ceil, 2, ".n"},    {"exp", math_exp, 2, ".n"},   {"srand", math_srand, 2, ".n"},
    {"rand", math_rand, 1, nullptr}, {"fabs", math_fabs, 2, ".n"}, {"abs", math_abs, 2, ".n"},
};

// ---- string

constexpr int kMaxFormatWidth = 1000;

}  // namespace

// Copies plain characters and turns %% into a single %. For every other %, it parses flags, width
// and precision only to validate them and size a buffer, then passes the spec with its type letter
// and the next argument to snprintf. Errors are raised through v.
std::string formatValues(Thread* v, std::string_view fmt, const Value* args, int nargs) {
  int next = 0;
  std::string out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // %[flags][width][.precision]type
    size_t start = i++;
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) ++i;
    // The width and precision digits also stay inside spec, so snprintf applies them. The parsed
    // numbers are used only for the limit check and the buffer size.
    int width = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    int precision = 0;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        precision = precision * 10 + (fmt[i++] - '0');
    }
    // Capping both at 1000 bounds the fixed buffer. For example, %1000.1000f gets 1000 + 1000 + 64
    // = 2064 bytes.
    if (width > kMaxFormatWidth || precision > kMaxFormatWidth)
      v->raisef("width or precision too large");
    if (i >= fmt.size()) v->raisef("invalid format");
    char type = fmt[i];
    // spec runs from the % up to, but not including, the type letter. For example, "%-8.3f" gives
    // "%-8.3". Each case appends its own letter.
    std::string spec(fmt.substr(start, i - start));
    // Each conversion takes the next argument in order. Arguments left over after the last
    // conversion are ignored.
    if (next >= nargs) v->raisef("not enough paramters for the given format string");
    const Value& a = args[next++];
    std::string buf(static_cast<size_t>(width + precision + 64), '\0');
    int len;
    switch (type) {
      case 'd':
      case 'i':
      case 'x':
      case 'X':
      case 'o':
      case 'u':
      // 'c' is grouped with the integer conversions, so the number is printed as the character
      // with that code.
      case 'c': {
        if (!a.isNumeric()) v->raisef("integer expected for the specified format");
        spec += type;
        len = std::snprintf(buf.data(), buf.size(), spec.c_str(), a.toInt());
        break;
      }
      case 'f':
      case 'g':
      case 'G':
      case 'e':
      case 'E': {
        if (!a.isNumeric()) v->raisef("float expected for the specified format");
        spec += type;
        // The float is widened to double because printf-style variadic conversions read floating
        // values as double.
        len = std::snprintf(buf.data(), buf.size(), spec.c_str(), static_cast<double>(a.toFloat()));
        break;
      }
      case 's': {
        if (!a.isString()) v->raisef("string expected for the specified format");
        std::string_view s = a.str()->view();
        // Without a precision the whole string is printed, so the buffer grows to the string's
        // length plus the width. With a precision, snprintf stops after that many characters,
        // which the width-plus-precision buffer already holds.
        if (precision == 0 && spec.find('.') == std::string::npos) {
          spec += "s";
          buf.resize(s.size() + width + 16);
        } else {
          spec += "s";
        }
        // The view need not end in a NUL, so it is copied into a std::string to get a terminated
        // pointer for %s.
        std::string z(s);
        len = std::snprintf(buf.data(), buf.size(), spec.c_str(), z.c_str());
        break;
      }
      default:
        v->raisef("invalid format");
    }
    // snprintf returns the length it wanted. Clamping to buf.size() - 1 appends only what was
    // actually written, and a zero or negative result appends nothing.
    if (len > 0) out.append(buf.data(), std::min<size_t>(len, buf.size() - 1));
  }
  return out;
}

namespace {

int32_t string_format(Thread* v) {
  const int n = argc(v);
  // Argument 1 is the format. The values from argument 2 on are contiguous, so the first one's
  // address and a count of argc - 2 (leaving out `this` and the format) describe them all. For
  // example, format("%d", 5) passes one value.
  return retString(v, formatValues(v, arg(v, 1).str()->view(), &arg(v, 2), n - 2));
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trims the six ASCII whitespace characters of isSpace from both ends. An all-space string gives
// an empty result because the two cursors meet.
int32_t string_strip(Thread* v) {
  std::string_view s = arg(v, 1).str()->view();
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return retString(v, s.substr(b, e - b));
}
int32_t string_lstrip(Thread* v) {
  std::string_view s = arg(v, 1).str()->view();
  size_t b = 0;
  while (b < s.size() && isSpace(s[b])) ++b;
  return retString(v, s.substr(b));
}
int32_t string_rstrip(Thread* v) {
  std::string_view s = arg(v, 1).str()->view();
  size_t e = s.size();
  while (e > 0 && isSpace(s[e - 1])) --e;
  return retString(v, s.substr(0, e));
}
// Splits at any single character found in seps, not at seps as a whole string. For example,
// split("a,,b,", ",") gives ["a", "", "b"]: adjacent separators yield an empty piece, but a
// trailing separator adds no final empty piece.
int32_t string_split(Thread* v) {
  std::string_view s = arg(v, 1).str()->view();
  std::string_view seps = arg(v, 2).str()->view();
  if (seps.empty()) v->raisef("empty separators string");
  auto* a = new Array(*v->ss);
  Value av(kArray, a);
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (seps.find(s[i]) != std::string_view::npos) {
      a->items.push_back(v->makeString(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (start < s.size()) a->items.push_back(v->makeString(s.substr(start)));
  return ret(v, av);
}
// Writes control characters, the backslash and both quote marks as escape sequences. Other bytes
// below 32, and 127, become lowercase \x escapes (byte 27 becomes \x1b). Bytes from 128 upward are
// copied unchanged.
int32_t string_escape(Thread* v) {
  std::string_view s = arg(v, 1).str()->view();
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 32 || c == 127) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          out += b;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return retString(v, out);
}
int32_t string_startswith(Thread* v) {
  std::string_view s = arg(v, 1).str()->view(), p = arg(v, 2).str()->view();
  // substr clamps to the string's length, so a prefix longer than s compares unequal instead of
  // throwing. An empty prefix always matches.
  return retBool(v, s.substr(0, p.size()) == p);
}
int32_t string_endswith(Thread* v) {
  std::string_view s = arg(v, 1).str()->view(), p = arg(v, 2).str()->view();
  // The size check must come first, because s.size() - p.size() would wrap around for a suffix
  // longer than s.
  return retBool(v, s.size() >= p.size() && s.substr(s.size() - p.size()) == p);
}

// format's count of -2 means at least `this` and the format string, followed by any number of
// values.
const NativeEntry kStringLib[] = {
    {"format", string_format, -2, ".s"},         {"strip", string_strip, 2, ".s"},
    {"lstrip", string_lstrip, 2, ".s"},          {"rstrip", string_rstrip, 2, ".s"},
    {"split", string_split, 3, ".ss"},           {"escape", string_escape, 2, ".s"},
    {"startswith", string_startswith, 3, ".ss"}, {"endswith", string_endswith, 3, ".ss"},
};

// ---- system

int32_t system_getenv(Thread* v) {
  const char* e = std::getenv(arg(v, 1).str()->c_str());
  // Returning no value makes the call yield null to the script when the variable is not set.
  if (!e) return 0;
  return retString(v, e);
}
int32_t system_clock(Thread* v) {
  // Processor time used so far, in seconds, as a float.
  return ret(v, Value(static_cast<float>(std::clock()) / static_cast<float>(CLOCKS_PER_SEC)));
}
int32_t system_time(Thread* v) {
  // Seconds since the epoch, cut to 32 bits.
  return retInt(v, static_cast<int32_t>(std::time(nullptr)));
}
int32_t system_remove(Thread* v) {
  if (std::remove(arg(v, 1).str()->c_str()) != 0) v->raisef("remove() failed");
  return 0;
}
int32_t system_rename(Thread* v) {
  if (std::rename(arg(v, 1).str()->c_str(), arg(v, 2).str()->c_str()) != 0)
    v->raisef("rename() failed");
  return 0;
}
int32_t system_date(Thread* v) {
  std::time_t t = argc(v) > 1 ? static_cast<std::time_t>(arg(v, 1).toInt()) : std::time(nullptr);
  // UTC is chosen only when the second argument is the integer character code 'u'. Any other
  // value, or no second argument, gives local time.
  bool utc = argc(v) > 2 && arg(v, 2).isInt() && arg(v, 2).u.i == 'u';
  std::tm tm{};
  if (utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  auto* table = new Table(*v->ss);
  Value tv(kTable, table);
  auto put = [&](const char* k, int x) {
    table->set(v->makeString(k), Value(static_cast<int32_t>(x)));
  };
  put("sec", tm.tm_sec);
  put("min", tm.tm_min);
  put("hour", tm.tm_hour);
  put("day", tm.tm_mday);
  // month counts from 0 and day is the day of the month, straight from tm. year has 1900 added to
  // give the full year.
  put("month", tm.tm_mon);
  put("year", tm.tm_year + 1900);
  put("wday", tm.tm_wday);
  put("yday", tm.tm_yday);
  return ret(v, tv);
}

// date's count of -1 with '.nn' allows zero, one or two numeric arguments after `this`. Without
// arguments it uses the current time in local time.
const NativeEntry kSystem[] = {
    {"getenv", system_getenv, 2, ".s"},  {"clock", system_clock, 1, nullptr},
    {"time", system_time, 1, nullptr},   {"remove", system_remove, 2, ".s"},
    {"rename", system_rename, 3, ".ss"}, {"date", system_date, -1, ".nn"},
};

}  // namespace

// A null `into` means the machine's root table, which is what the one-argument calls in
// registerStandardLibraries use.
void registerMathLibrary(Thread* vm, Table* into) {
  if (!into) into = vm->root();
  registerNatives(*vm->ss, into, kMath);
  into->set(vm->makeString("RAND_MAX"), Value(kRandMax));
  into->set(vm->makeString("PI"), Value(3.14159265358979323846f));
}
// registerRegexpClass works through the public stack API and adds to the table on the stack top,
// so the target is pushed for the call and popped afterwards.
void registerStringLibrary(Thread* vm, Table* into) {
  Table* target = into ? into : vm->root();
  registerNatives(*vm->ss, target, kStringLib);
  vm->push(Value(kTable, target));
  registerRegexpClass(reinterpret_cast<HSQUIRRELVM>(vm));
  vm->pop(1);
}
void registerSystemLibrary(Thread* vm, Table* into) {
  registerNatives(*vm->ss, into ? into : vm->root(), kSystem);
}

// The blob and io libraries take their target from the stack top, so the table is pushed around
// each call and the stack ends as it began.
void registerBlobLibrary(Thread* vm, Table* into) {
  vm->push(Value(kTable, into ? into : vm->root()));
  sqstd_register_bloblib(reinterpret_cast<HSQUIRRELVM>(vm));
  vm->pop(1);
}
void registerIoLibrary(Thread* vm, Table* into) {
  vm->push(Value(kTable, into ? into : vm->root()));
  sqstd_register_iolib(reinterpret_cast<HSQUIRRELVM>(vm));
  vm->pop(1);
}

// Every library goes into the root table.
void registerStandardLibraries(Thread* vm) {
  registerBlobLibrary(vm);
  registerIoLibrary(vm);
  registerSystemLibrary(vm);
  registerMathLibrary(vm);
  registerStringLibrary(vm);
}

}  // namespace tsumugi::squirrel
