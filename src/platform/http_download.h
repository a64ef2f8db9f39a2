// HTTP downloads into memory through libcurl, for the script command fileDownload. Only http
// and https URLs are fetched (redirects too), TLS certificates and host names are checked, and
// every step is bounded: a connect time-out, a time-out while no data arrives, a redirect limit
// and a body cap. The caller's thread blocks for the transfer. Any thread; one transfer at a time
// per thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace tsumugi::platform {

struct DownloadLimits {
  long connectTimeoutMs = 2000;
  long idleTimeoutSeconds = 2;  // the transfer ends when no data came for this long
  long maxRedirects = 5;
  uint64_t maxBytes = uint64_t{64} << 20;
};

// The checks made before any connection: an absolute http or https URL (scheme in any case)
// with a host, at most 1023 bytes in each of scheme, host and the rest, and no space or control
// byte anywhere. The error says which check failed.
Result<void> checkDownloadUrl(std::string_view url);

// GET of `url`. Succeeds only with a final response of status 2xx that states a Content-Length
// above 0, and then holds exactly that many bytes (any bytes). A body over maxBytes is refused
// as soon as its length is known or reached.
Result<Bytes> httpDownload(std::string_view url, const DownloadLimits& limits = {});

}  // namespace tsumugi::platform
