// Where the resource loaders' failures go. By default a failure is shown to the player in the
// error box and logged (core's errorc when the message should carry the script position, errord
// otherwise). The archive tool prints them on stderr instead, and tests collect them. The
// reporter is installed before any loading starts; reporting may happen on any thread that
// loads files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tsumugi {

// text is engine text; withScriptPosition asks for the script location to be added.
using ResourceReporter = std::function<void(std::string_view text, bool withScriptPosition)>;

// An empty function restores the default.
void setResourceReporter(ResourceReporter reporter);
void reportResourceError(std::string_view text, bool withScriptPosition);

// The C library's text for an error number ("No such file or directory").
std::string systemErrorText(int errorNumber);

}  // namespace tsumugi
