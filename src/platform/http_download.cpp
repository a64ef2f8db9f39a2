/*
 * Checks a URL's text and then fetches it into memory with one libcurl easy handle.
 * checkDownloadUrl runs before anything else; startCurl does libcurl's global set-up once per
 * process; appendBody is the write callback that fills a Transfer and stops at the byte cap;
 * EasyHandle frees the handle on every return path. After the transfer, httpDownload judges the
 * outcome in a fixed order: the byte cap, a curl error, the HTTP status, then the Content-Length.
 */
#include "platform/http_download.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace tsumugi::platform {
namespace {

// The byte limit for each of the scheme, the host and the part after the host. A part of 1023
// bytes passes and 1024 is refused.
constexpr size_t kPartLimit = 1023;

// Folds only ASCII letters; every other byte is compared as it is.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void startCurl() {
  static std::once_flag once;
  // call_once makes concurrent first downloads on several threads run the global init only once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  Bytes body;
  uint64_t maxBytes = 0;
  bool overCap = false;
};

// libcurl delivers size × count bytes. Returning anything but n makes libcurl abort the transfer,
// and overCap lets httpDownload report the cap instead of a write error. For example, with
// maxBytes 100 and 90 bytes held, a 20-byte chunk is refused.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->maxBytes) {
    t->overCap = true;
    return 0;  // ends the transfer
  }
  t->body.insert(t->body.end(), data, data + n);
  return n;
}

// Ties the handle's cleanup to scope, so every early return in httpDownload frees it.
struct EasyHandle {
  CURL* curl = curl_easy_init();
  ~EasyHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

}  // namespace

Result<void> checkDownloadUrl(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes up to 0x20 cover the space and every control byte except 0x7F, which is tested
    // separately.
    if (b <= 0x20 || b == 0x7F) return Error{"the URL holds a space or a control byte"};
  }
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return Error{"not an absolute URL"};
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.size() > kPartLimit) return Error{"the scheme is too long"};
  if (!equalsNoCase(scheme, "http") && !equalsNoCase(scheme, "https")) {
    return Error{"only http and https URLs are downloaded"};
  }
  const std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#'. For example, "u@h:80/p" gives authority
  // "u@h:80", then "h:80" after the last '@', then host "h".
  const size_t hostEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, hostEnd);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return Error{"an unclosed IPv6 address"};
    // Only the brackets are removed from an IPv6 host; whatever follows ']' is not examined.
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return Error{"the URL names no host"};
  if (host.size() > kPartLimit) return Error{"the host name is too long"};
  // The rest of the URL from hostEnd on (path, query and fragment) counts as one part.
  if (hostEnd != std::string_view::npos && rest.size() - hostEnd > kPartLimit) {
    return Error{"the path is too long"};
  }
  return success();
}

Result<Bytes> httpDownload(std::string_view url, const DownloadLimits& limits) {
  if (Result<void> checked = checkDownloadUrl(url); !checked) return Error{checked.error()};
  startCurl();
  EasyHandle easy;
  if (easy.curl == nullptr) return Error{"curl_easy_init failed"};
  CURL* c = easy.curl;
  // A std::string gives setopt a null-terminated copy of the view.
  const std::string target(url);
  Transfer transfer;
  transfer.maxBytes = limits.maxBytes;
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  // Less than one byte a second over the idle time ends the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.idleTimeoutSeconds);
  // Refuses up front when the stated Content-Length is over the cap; appendBody covers a body
  // whose length is not stated.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // The buffer has to outlive curl_easy_perform, which writes a message into it on failure.
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

  const CURLcode rc = curl_easy_perform(c);
  // The cap is tested first, because appendBody's refusal also makes rc a curl error.
  if (transfer.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error{"the body is larger than " + std::to_string(limits.maxBytes) + " bytes"};
  }
  if (rc != CURLE_OK) {
    return Error{message[0] != '\0' ? std::string(message) : curl_easy_strerror(rc)};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // With redirects followed, this is the status of the final response.
  if (status < 200 || status > 299) return Error{"HTTP status " + std::to_string(status)};
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return Error{"the response has no Content-Length"};
  if (length == 0) return Error{"File Size 0"};
  // The stated length has to match the bytes received exactly.
  if (static_cast<uint64_t>(length) != transfer.body.size()) {
    return Error{"the body is shorter than its Content-Length"};
  }
  return std::move(transfer.body);
}

}  // namespace tsumugi::platform
