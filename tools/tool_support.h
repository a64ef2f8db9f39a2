// Helpers every tool command shares: a small option parser, error lines on stderr, the
// conversion of names typed in UTF-8 into engine text, and routing the resource loaders' error
// reports to stderr. Single-threaded.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitUsage = 2;

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;  // "--layout" -> "acv1"

  std::optional<std::string_view> option(std::string_view name) const;
};

// Options in `valued` take a value ("--mode packed" or "--mode=packed"); options in `flags` take
// none and are recorded with an empty value; "--" ends the options.
Result<Arguments> parseArguments(std::span<const std::string> args,
                                 std::initializer_list<std::string_view> valued,
                                 std::initializer_list<std::string_view> flags = {});

// Prints "tsumugi-tool COMMAND: message" on stderr and returns `code`.
int fail(std::string_view command, const std::string& message, int code = kExitBadInput);
// A usage error: the message and a pointer to --help.
int usageError(std::string_view command, const std::string& message);

// True when the arguments ask for the command's help.
bool wantsHelp(std::span<const std::string> args);

// A name typed in UTF-8 as the engine spells it (code page 932); fails for a character the
// code page lacks.
Result<std::string> engineName(std::string_view utf8);

// A file found under a folder, named by its path relative to the folder as the engine spells it.
struct NamedFile {
  std::string name;  // engine text, '/' separators
  std::filesystem::path path;
};

// The regular files under `dir` (searched whole) that `keep` takes, each with its engine name,
// sorted by name. Fails when the folder cannot be read or a name has no engine spelling.
Result<std::vector<NamedFile>> filesUnder(
    const std::filesystem::path& dir,
    const std::function<bool(const std::filesystem::path&)>& keep);

// The file an extracted engine name goes to under `dir`; names that are absolute or contain ".."
// are refused.
Result<std::filesystem::path> extractionPath(const std::filesystem::path& dir,
                                             const std::string& engine);

// Reads a names file: one UTF-8 name per line, blank lines skipped.
Result<std::vector<std::string>> readNamesFile(const std::filesystem::path& path);

// From now on, resource errors are printed on stderr (converted to UTF-8) instead of shown in a
// box and logged.
void reportResourceErrorsOnStderr();

}  // namespace tsumugi::tool
