/*
 * Wraps POSIX file calls in Result values. writeFileAtomic and copyFileAtomic share one sequence:
 * a uniquely named temporary in the destination folder opened with O_EXCL, then write, fsync,
 * close, rename over the target and fsync the folder, with a fail lambda that closes and unlinks
 * the temporary at any step. The temporary's name carries the writer's process id, so a later
 * writeFileAtomic can remove temporaries whose process died. A test hook injects one failure at a
 * chosen step.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace tsumugi::platform {
namespace {

std::atomic<AtomicWriteStep> injectedFault{AtomicWriteStep::None};

std::string describeErrno(const std::string& what, const std::filesystem::path& path) {
  return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

bool takeFault(AtomicWriteStep step) {
  AtomicWriteStep expected = step;
  // The exchange clears the hook only when it matches this step, so a fault fires once and only
  // there; ENOSPC makes the message read like a full disk.
  if (injectedFault.compare_exchange_strong(expected, AtomicWriteStep::None)) {
    errno = ENOSPC;
    return true;
  }
  return false;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // write may accept fewer bytes than asked; the loop resumes after the written part and retries
    // when a signal interrupts it.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string temporaryName(const std::filesystem::path& path) {
  static std::atomic<uint32_t> counter{0};
  std::random_device rd;
  // For example ".save.dat.tmp4321.0.517": the process id for the sweep, a counter for writes from
  // the same process, and 16 random bits.
  return "." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + "." + std::to_string(rd() & 0xFFFF);
}

// The process id in a temporary name made by temporaryName ("." + file + ".tmp" + pid + "." +
// counter + "." + random), or 0 when `name` is not such a name.
pid_t temporaryOwner(std::string_view name) {
  if (!name.starts_with('.')) return 0;
  // rfind takes the last ".tmp", the one temporaryName appended. Each number has up to ten digits:
  // ".a.tmp1234.7.40000" gives 1234, while a zero or oversized pid, a missing part or trailing
  // text gives 0.
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return 0;
  std::string_view rest = name.substr(tmp + 4);
  uint64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    size_t digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9') {
      numbers[i] = numbers[i] * 10 + static_cast<uint64_t>(rest[digits] - '0');
      ++digits;
    }
    if (digits == 0) return 0;
    rest.remove_prefix(digits);
    if (i < 2) {
      if (!rest.starts_with('.')) return 0;
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty() || numbers[0] == 0 || numbers[0] > INT32_MAX) return 0;
  return static_cast<pid_t>(numbers[0]);
}

// Removes the temporaries that writers killed between their write and their rename left in
// `folder`: those whose process is gone. A live process's temporary may be a write in progress
// and stays.
void sweepStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const pid_t owner = temporaryOwner(it->path().filename().native());
    // This process's own temporaries may be writes in progress on other threads.
    if (owner == 0 || owner == ::getpid()) continue;
    // Signal 0 only probes: success or an error such as EPERM means the process exists, so only
    // ESRCH removes the file.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (it->is_regular_file(removeError)) std::filesystem::remove(it->path(), removeError);
  }
}

void syncFolder(const std::filesystem::path& folder) {
  // Fsyncing the folder makes the rename itself survive a crash; failures here are ignored.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Opens a regular file for reading and fills in `st`; the caller closes the descriptor.
Result<int> openRegularFile(const std::filesystem::path& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{describeErrno("cannot open", path)};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"not a regular file: \"" + path.string() + "\""};
  }
  return fd;
}

}  // namespace

Result<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
  struct stat st {};
  auto opened = openRegularFile(path, st);
  if (!opened) return Error{opened.error()};
  const int fd = *opened;
  // The size comes from fstat; the loop below stops at end of file and the vector is trimmed to
  // what was read.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return Error{"file too large: \"" + path.string() + "\" (" + std::to_string(st.st_size) +
                 " bytes)"};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

Result<void> writeFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::path folder = path.parent_path();
  sweepStaleTemporaries(folder);
  std::filesystem::path temp = folder / temporaryName(path);
  // O_EXCL fails rather than opening a file that already exists under the temporary name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error{describeErrno("cannot create", temp)};

  auto fail = [&](const char* what) -> Result<void> {
    Error e{describeErrno(what, path)};
    // The message is built first, before close or unlink can change errno; fd is -1 once closed,
    // so it is never closed twice.
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  if (takeFault(AtomicWriteStep::Write) || !writeAll(fd, bytes.data(), bytes.size())) {
    return fail("cannot write");
  }
  // The data reaches disk before the rename, so the target never names an unflushed file.
  if (takeFault(AtomicWriteStep::Sync) || ::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    fd = -1;
    return fail("cannot close");
  }
  fd = -1;
  if (takeFault(AtomicWriteStep::Rename) || ::rename(temp.c_str(), path.c_str()) != 0) {
    return fail("cannot replace");
  }
  syncFolder(folder);
  return success();
}

Result<void> copyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  auto opened = openRegularFile(from, st);
  if (!opened) return Error{opened.error()};
  const int in = *opened;
  std::filesystem::path folder = to.parent_path();
  std::filesystem::path temp = folder / temporaryName(to);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    Error e{describeErrno("cannot create", temp)};
    ::close(in);
    return e;
  }
  auto fail = [&](const char* what) -> Result<void> {
    Error e{describeErrno(what, to)};
    ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(temp.c_str());
    return e;
  };
  // Copies in 64 KiB blocks; a read of 0 marks the end of the source.
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read");
    if (n == 0) break;
    if (takeFault(AtomicWriteStep::Write) || !writeAll(out, buffer, static_cast<size_t>(n))) {
      return fail("cannot write");
    }
  }
  if (takeFault(AtomicWriteStep::Sync) || ::fsync(out) != 0) return fail("cannot flush");
  int closed = ::close(out);
  out = -1;
  if (closed != 0) return fail("cannot close");
  if (takeFault(AtomicWriteStep::Rename) || ::rename(temp.c_str(), to.c_str()) != 0) {
    return fail("cannot replace");
  }
  ::close(in);
  syncFolder(folder);
  return success();
}

Result<void> moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Error{describeErrno("cannot move", from)};
  }
  // Within one file system rename replaces atomically; EXDEV means different file systems, where
  // copy then unlink runs, and if the unlink fails both files remain.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    syncFolder(to.parent_path());
    return success();
  }
  if (errno != EXDEV) return Error{describeErrno("cannot move", from)};
  Result<void> copied = copyFileAtomic(from, to);
  if (!copied) return copied;
  if (::unlink(from.c_str()) != 0) return Error{describeErrno("cannot remove", from)};
  return success();
}

Result<void> appendToFile(const std::filesystem::path& path, std::string_view text) {
  // O_APPEND puts every write at the current end of the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Error{describeErrno("cannot open", path)};
  bool ok = writeAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ::close(fd);
  if (!ok) return Error{describeErrno("cannot append to", path)};
  return success();
}

void failNextAtomicWriteAt(AtomicWriteStep step) {
  // The step is consumed by the next takeFault call naming it, in either atomic writer.
  injectedFault.store(step);
}

}  // namespace tsumugi::platform
