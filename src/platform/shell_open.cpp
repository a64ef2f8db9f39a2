/*
 * Starts documents, URLs and executables as child processes through posix_spawn with explicit
 * argument lists, and keeps their ids so that ended children can be reaped later. shellOpen
 * decides the handler: a URL or non-executable path goes to xdg-open, and an executable regular
 * file runs directly with split parameters. Each shellOpen call first reaps finished children. In
 * headless video mode, startDetached prints the argument list to stderr and reports success
 * instead of spawning.
 */
#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/video.h"

extern char** environ;

namespace tsumugi::platform {
namespace {

// Ids of children that shellOpen started and that have not yet been reaped.
std::vector<pid_t> openedProcesses;

bool isSchemeChar(char c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

int started(pid_t pid) {
  openedProcesses.push_back(pid);
  return kShellStarted;
}

// Returns kShellStarted on success, or the caller's failure code when spawning fails.
int startDetached(const std::string& program, const std::vector<std::string>& args, bool search,
                  int failure) {
  if (headlessVideo()) {
    std::string line = "[start]";
    for (const std::string& a : args) line += " " + a;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return kShellStarted;
  }
  Result<pid_t> pid = spawnProcess(program, args, search);
  return pid ? started(*pid) : failure;
}

}  // namespace

// Splits text into words. For a "b c" "", the pieces are a, then b c, then an empty word: a quote
// sets inWord, so even an empty quoted run is pushed.
std::vector<std::string> splitParameterWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool isUrl(std::string_view target) {
  const size_t colon = target.find(':');
  // Requiring two scheme characters keeps a drive-style path such as C:\x from reading as a URL.
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(target[i], i == 0)) return false;
  }
  return true;
}

Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           bool search) {
  std::vector<char*> argv;
  // argv points into args, which outlives the spawn call. The const_cast only meets posix_spawn's
  // signature.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = search
                     ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno, so that number is what strerror
  // gets.
  if (rc != 0) return Error{program + ": " + std::strerror(rc)};
  return pid;
}

int shellOpen(std::string_view target, std::string_view parameters,
              const std::filesystem::path& folder) {
  // Reaping here keeps ended children from piling up between calls.
  reapOpenedProcesses();
  if (target.empty()) return kShellFileNotFound;
  if (isUrl(target)) {
    return startDetached("xdg-open", {"xdg-open", std::string(target)}, true, kShellNoHandler);
  }
  std::filesystem::path path(target);
  if (path.is_relative()) path = folder / path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kShellFileNotFound;
  // An absolute path never reads as an option of the program that gets it.
  const std::string name = std::filesystem::absolute(path).lexically_normal().string();
  // Only a regular file the process may execute is run directly; folders and other documents fall
  // through to xdg-open.
  if (S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0) {
    std::vector<std::string> args{name};
    for (std::string& w : splitParameterWords(parameters)) args.push_back(std::move(w));
    return startDetached(name, args, false, kShellAccessDenied);
  }
  return startDetached("xdg-open", {"xdg-open", name}, true, kShellNoHandler);
}

void reapOpenedProcesses() {
  std::erase_if(openedProcesses, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child that has exited, or one this process can no longer wait for (ECHILD), is dropped
    // from the list; one still running stays.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

}  // namespace tsumugi::platform
