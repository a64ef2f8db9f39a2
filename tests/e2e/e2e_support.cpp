/*
 * Runs the built programs for end-to-end tests. Each program is spawned with stdin from /dev/null
 * and its stdout and stderr going to files in its own scratch folder. Its environment is the
 * caller's, minus the names the test overrides and any scripted answers, plus the test's entries.
 * runProgram builds a BackgroundProgram and finishes it at once. ended() collects the exit without
 * blocking and records the status, so waitUntil and finish never collect it twice.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tsumugi::e2e {

namespace fs = std::filesystem;

std::filesystem::path engineBinary() {
  return fs::path(TSUMUGI_BINARY_DIR) / "tsumugi";
}
std::filesystem::path toolBinary() {
  return fs::path(TSUMUGI_BINARY_DIR) / "tsumugi-tool";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  return BackgroundProgram(program, args, env).finish();
}

BackgroundProgram::BackgroundProgram(const fs::path& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
  // The argv and envp pointers point into argvStore and envStore, so both must outlive the
  // posix_spawn call.
  std::vector<std::string> argvStore{program.string()};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A variable the test gives replaces the inherited one (the first entry of a name wins), and
  // scripted answers never leak in from the caller's environment.
  auto overridden = [&env](const std::string& entry) {
    if (entry.starts_with("TSUMUGI_ANSWERS=")) return true;
    size_t equals = entry.find('=');
    if (equals == std::string::npos) return false;
    // The name keeps its '=', so a test entry "HOME=..." replaces an inherited HOME but not an
    // inherited HOMEDIR.
    std::string name = entry.substr(0, equals + 1);
    for (const std::string& e : env) {
      if (e.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (overridden(entry)) continue;
    envStore.push_back(entry);
  }
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path outPath = capture_ / "stdout";
  fs::path errPath = capture_ / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // On a failed spawn pid_ stays -1 and the object counts as ended, so finish skips waiting,
  // leaves exitCode at -1 and returns this message as stderr.
  if (rc != 0) {
    ended_ = true;
    writeText(errPath, "cannot start " + program.string());
    return;
  }
  pid_ = pid;
}

BackgroundProgram::~BackgroundProgram() {
  if (!ended()) finish(0);
}

std::string BackgroundProgram::out() const {
  return readText(capture_ / "stdout");
}

bool BackgroundProgram::ended() {
  if (ended_) return true;
  int status = 0;
  pid_t rc = waitpid(pid_, &status, WNOHANG);
  // Any waitpid error other than EINTR also counts as the end, so callers stop polling a child
  // that cannot be collected.
  if (rc == pid_ || (rc < 0 && errno != EINTR)) {
    ended_ = true;
    status_ = status;
  }
  return ended_;
}

bool BackgroundProgram::waitUntil(const std::function<bool()>& ready, int limitMs) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (ready()) return true;
    if (ended() || std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunResult BackgroundProgram::finish(int limitMs) {
  RunResult result;
  bool killed = false;
  if (!ended_ && pid_ > 0) {
    // The predicate is never true, so this is only a timed wait that stops early when the program
    // ends. With limitMs 0 it checks once, so the destructor's finish(0) kills a program still
    // running.
    if (limitMs >= 0 && !waitUntil([] { return false; }, limitMs) && !ended()) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    int status = 0;
    // Blocks until the end, retrying on EINTR. The loop is skipped when ended() already collected
    // the status during the wait.
    while (!ended_ && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended_) status_ = status;
    ended_ = true;
  }
  if (pid_ > 0 && !killed) {
    // A killed run keeps exitCode -1. Death by another signal reports 128 plus its number, so a
    // SIGTERM gives 143.
    result.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  result.out = readText(capture_ / "stdout");
  result.err = readText(capture_ / "stderr");
  return result;
}

}  // namespace tsumugi::e2e
