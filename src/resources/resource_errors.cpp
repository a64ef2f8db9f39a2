#include "resources/resource_errors.h"

#include <cstring>

#include "core/errors.h"

namespace tsumugi {
namespace {

ResourceReporter& installedReporter() {
  static ResourceReporter reporter;
  return reporter;
}

}  // namespace

void setResourceReporter(ResourceReporter reporter) {
  installedReporter() = std::move(reporter);
}

void reportResourceError(std::string_view text, bool withScriptPosition) {
  if (const ResourceReporter& reporter = installedReporter()) {
    reporter(text, withScriptPosition);
  } else if (withScriptPosition) {
    core::errorc(text, 1);
  } else {
    core::errord(text, 1);
  }
}

std::string systemErrorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace tsumugi
