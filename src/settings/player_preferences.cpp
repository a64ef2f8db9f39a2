/*
 * Keeps the player's preferences in one file-scope record and moves it to and from a small text
 * file under the user's configuration folder. loadPlayerPreferences resets the record, then reads
 * and parses the file; setReduceMotion changes the record first and then rewrites the whole file
 * from it, so parsePlayerPreferences and playerPreferencesText must agree on the key and value
 * spelling.
 */
#include "settings/player_preferences.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxFileBytes = 64 * 1024;
constexpr std::string_view kReduceMotionKey = "ReduceMotion";

PlayerPreferences current;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A trailing CR is stripped too, so a file with CRLF line ends still parses.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

fs::path configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  // With neither a HOME value nor a password entry the path is relative, resolved against the
  // working directory.
  if (home == nullptr || *home == '\0') return fs::path(".config");
  return fs::path(home) / ".config";
}

fs::path playerPreferencesPath() {
  return configHome() / "tsumugi" / "preferences";
}

PlayerPreferences parsePlayerPreferences(std::string_view text) {
  PlayerPreferences p;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    // Only exactly 0 or 1 is taken; a value such as true or 2 leaves the earlier line's value or
    // the default, and a later valid line overrides an earlier one.
    if (key == kReduceMotionKey && (value == "0" || value == "1")) p.reduceMotion = value == "1";
  }
  return p;
}

std::string playerPreferencesText(const PlayerPreferences& p) {
  return std::string(kReduceMotionKey) + "=" + (p.reduceMotion ? "1" : "0") + "\n";
}

const PlayerPreferences& playerPreferences() {
  return current;
}

bool reduceMotion() {
  return current.reduceMotion;
}

void loadPlayerPreferences() {
  // Reset first, so a missing or unreadable file leaves the defaults rather than values from an
  // earlier load.
  current = {};
  const fs::path path = playerPreferencesPath();
  std::error_code ec;
  // An error while checking counts as a missing file.
  if (!fs::exists(path, ec)) return;
  auto bytes = platform::readWholeFile(path, kMaxFileBytes);
  if (!bytes) {
    std::fprintf(stderr, "tsumugi: the player preferences %s cannot be read (%s); using defaults\n",
                 path.string().c_str(), bytes.error().c_str());
    return;
  }
  current = parsePlayerPreferences(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<void> setReduceMotion(bool on) {
  current.reduceMotion = on;
  const fs::path path = playerPreferencesPath();
  std::error_code ec;
  // Errors here are ignored; a folder that cannot be made shows up as the failed write below.
  fs::create_directories(path.parent_path(), ec);
  auto written = platform::writeFileAtomic(path, playerPreferencesText(current));
  if (!written) {
    std::fprintf(stderr, "tsumugi: the player preferences %s cannot be written (%s)\n",
                 path.string().c_str(), written.error().c_str());
  }
  return written;
}

void resetPlayerPreferences() {
  current = {};
}

}  // namespace tsumugi::settings
