// Print and error callbacks for Squirrel tests that check what scripts print: each appends to its
// string, whatever the length. Uses only the public Squirrel header, like the API tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "squirrel.h"

namespace squirrel_test {

inline std::string printed;
inline std::string errors;

inline void appendFormatted(std::string& to, const SQChar* fmt, va_list ap) {
  va_list measure;
  va_copy(measure, ap);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length <= 0) return;
  const size_t start = to.size();
  to.resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(to.data() + start, static_cast<size_t>(length) + 1, fmt, ap);
  to.resize(start + static_cast<size_t>(length));
}

inline void printFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendFormatted(printed, fmt, ap);
  va_end(ap);
}

inline void errorFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendFormatted(errors, fmt, ap);
  va_end(ap);
}

}  // namespace squirrel_test
