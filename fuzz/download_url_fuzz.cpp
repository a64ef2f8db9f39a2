// Arbitrary text through the URL checks made before a download reaches libcurl. Properties: an
// accepted URL starts with http:// or https:// (in any case) and holds no space or control
// byte; whatever is refused never reaches a connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http_download.h"

namespace {

bool startsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  if (!tsumugi::platform::checkDownloadUrl(url).ok()) return 0;
  if (!startsNoCase(url, "http://") && !startsNoCase(url, "https://")) __builtin_trap();
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) __builtin_trap();
  }
  return 0;
}
