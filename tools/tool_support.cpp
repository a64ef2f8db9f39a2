/*
 * Implements the shared tool helpers. parseArguments splits a command's words into positional
 * arguments and an options map that Arguments::option looks up, and fail and usageError print one
 * stderr line and hand back the exit code. engineName checks that a UTF-8 name survives the trip
 * into code page 932 and back; filesUnder applies it to every file it finds, while extractionPath
 * turns an engine name back into a path under a folder.
 */
#include "tool_support.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/resource_errors.h"

namespace tsumugi::tool {

std::optional<std::string_view> Arguments::option(std::string_view name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

Result<Arguments> parseArguments(std::span<const std::string> args,
                                 std::initializer_list<std::string_view> valued,
                                 std::initializer_list<std::string_view> flags) {
  Arguments out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Empty words, a lone "-" and every word after "--" are positional.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> value;
    // Only long options split at '=': "--mode=packed" gives "--mode" and "packed", while "-m=x"
    // stays whole and is refused as unknown unless listed.
    if (size_t eq = a.find('='); eq != std::string::npos && a.starts_with("--")) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    bool isFlag = false;
    for (std::string_view f : flags) isFlag = isFlag || f == name;
    if (isFlag) {
      if (value) return Error{name + " takes no value"};
      // A repeated option overwrites the earlier value.
      out.options[name] = "";
      continue;
    }
    bool known = false;
    for (std::string_view v : valued) known = known || v == name;
    if (!known) return Error{"unknown option " + name};
    if (!value) {
      if (i + 1 == args.size()) return Error{name + " needs a value"};
      // The next word is taken even if it starts with '-', so "--mode --x" gives the value "--x";
      // advancing i keeps it from being parsed again.
      value = args[++i];
    }
    out.options[name] = *value;
  }
  return out;
}

int fail(std::string_view command, const std::string& message, int code) {
  std::fprintf(stderr, "tsumugi-tool %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
  return code;
}

int usageError(std::string_view command, const std::string& message) {
  return fail(command, message + " (see tsumugi-tool " + std::string(command) + " --help)",
              kExitUsage);
}

bool wantsHelp(std::span<const std::string> args) {
  for (const std::string& a : args) {
    // A "--help" after "--" is a positional argument, so the search stops here.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

Result<std::string> engineName(std::string_view utf8) {
  std::string engine = platform::utf8ToEngine(utf8);
  // A character the code page lacks does not come back unchanged, so comparing the round trip with
  // the input detects it.
  if (platform::engineToUtf8(engine) != utf8) {
    return Error{"\"" + std::string(utf8) + "\" has characters that code page 932 lacks"};
  }
  return engine;
}

Result<std::vector<NamedFile>> filesUnder(
    const std::filesystem::path& dir,
    const std::function<bool(const std::filesystem::path&)>& keep) {
  namespace fs = std::filesystem;
  std::vector<NamedFile> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return Error{"cannot read " + dir.string() + ": " + ec.message()};
  // increment(ec) reports errors through ec instead of throwing; each step is checked at the top
  // of the loop.
  for (; it != end; it.increment(ec)) {
    if (ec) return Error{"cannot read " + dir.string() + ": " + ec.message()};
    if (!it->is_regular_file() || !keep(it->path())) continue;
    // generic_string gives '/' separators on every platform.
    auto name = engineName(fs::relative(it->path(), dir).generic_string());
    if (!name) return Error{name.error()};
    found.push_back({*name, it->path()});
  }
  // Sorting by engine bytes makes the order independent of the directory walk.
  std::sort(found.begin(), found.end(),
            [](const NamedFile& a, const NamedFile& b) { return a.name < b.name; });
  return found;
}

Result<std::filesystem::path> extractionPath(const std::filesystem::path& dir,
                                             const std::string& engine) {
  const std::filesystem::path relative(platform::engineToUtf8(engine));
  // has_root_name also catches a drive-relative name such as "C:x", which is not absolute.
  if (relative.is_absolute() || relative.has_root_name()) {
    return Error{"refusing the absolute name " + relative.string()};
  }
  for (const std::filesystem::path& part : relative) {
    if (part == "..") return Error{"refusing the name " + relative.string() + " (contains ..)"};
  }
  return dir / relative;
}

Result<std::vector<std::string>> readNamesFile(const std::filesystem::path& path) {
  auto bytes = platform::readWholeFile(path, uint64_t{1} << 30);
  if (!bytes) return Error{bytes.error()};
  std::string text(bytes->begin(), bytes->end());
  // A UTF-8 byte order mark is dropped so the first name does not start with it.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Lines ending in CRLF lose the '\r' as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
    start = end + 1;
  }
  return names;
}

void reportResourceErrorsOnStderr() {
  setResourceReporter([](std::string_view text, bool) {
    std::string line = platform::engineToUtf8(text);
    std::fprintf(stderr, "tsumugi-tool: %s\n", line.c_str());
  });
}

}  // namespace tsumugi::tool
