#include "platform/termination.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace tsumugi::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores to it");
pid_t enginePid = 0;
bool installed = false;
struct sigaction previous[2];

void onSignal(int signal) {
  // A box process that SDL forked from the engine inherits this handler: it simply ends.
  if (getpid() != enginePid) _exit(128 + signal);
  requested.store(true, std::memory_order_relaxed);
}

}  // namespace

void catchTerminationSignals() {
  if (installed) return;
  enginePid = getpid();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on; every wait of the engine looks at the flag itself.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
  installed = true;
}

bool terminationRequested() {
  return requested.load(std::memory_order_relaxed);
}

void resetTermination() {
  if (installed) {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
    installed = false;
  }
  requested.store(false, std::memory_order_relaxed);
}

std::vector<int> childProcesses(int parent) {
  std::vector<int> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string statPath = std::string("/proc/") + entry->d_name + "/stat";
    FILE* stat = std::fopen(statPath.c_str(), "r");
    if (stat == nullptr) continue;
    char line[512];
    size_t length = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[length] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields
    // after it are found from its last closing parenthesis.
    const char* close = nullptr;
    for (const char* p = line; *p != '\0'; ++p) {
      if (*p == ')') close = p;
    }
    if (close == nullptr) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      children.push_back(static_cast<int>(pid));
    }
  }
  closedir(proc);
  return children;
}

}  // namespace tsumugi::platform
