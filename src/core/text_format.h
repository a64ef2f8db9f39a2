// printf-style formatting into a std::string, kept whole whatever its length: the log lines of
// the renderer and the system report, and the Squirrel machine's print output. Header-only;
// any thread.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tsumugi::core {

inline std::string vformatText(const char* format, va_list args) {
  char buffer[256];
  va_list first;
  va_copy(first, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, first);
  va_end(first);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

inline std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformatText(format, args);
  va_end(args);
  return text;
}

}  // namespace tsumugi::core
