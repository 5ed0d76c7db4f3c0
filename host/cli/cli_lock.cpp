#include "cli_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>

#include "leftover_names.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Waits for the lock on `fd` when another process holds it; -1 with errno on failure.
int Lock(int fd, const std::function<void()>& waiting) {
  int taken = ::flock(fd, LOCK_EX | LOCK_NB);
  if (taken != 0 && errno == EWOULDBLOCK) {
    if (waiting) waiting();
    while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  return taken;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held{}, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Opens an existing file of a folder without following a link; -1 when it is not a regular file.
int OpenExisting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st{};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether what `fd` holds is a leftover of ours: it is empty, or begins with one of `starts` (or with the
// first part of one, for a save cut short).
bool HoldsOurs(int fd, const std::vector<std::string>& starts) {
  size_t longest = 0;
  for (const std::string& start : starts) longest = std::max(longest, start.size());
  std::string head(longest + 1, '\0');
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n < 0) return false;
  head.resize(static_cast<size_t>(n));
  if (head.empty()) return true;
  for (const std::string& start : starts) {
    const size_t common = std::min(head.size(), start.size());
    if (head.compare(0, common, start, 0, common) == 0) return true;
  }
  return false;
}

// Removes `path` when no one holds its lock and it holds what `starts` allows, under that lock: a process
// that then gets the lock of the removed file sees that it is no longer the one named and makes a new one.
bool RemoveIfAbandoned(const std::string& path, const std::vector<std::string>& starts = {}) {
  const int fd = OpenExisting(path);
  if (fd < 0) return false;
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path) && HoldsOurs(fd, starts) &&
                       ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// How every save of the host's begins: an HDR file, a preview, a document.
const std::vector<std::string>& SaveStarts() {
  static const std::vector<std::string> starts{"#?RADIANCE", "\x89PNG\r\n\x1a\n", "{\n  \"format\": \"orvanta-scene\""};
  return starts;
}

constexpr const char* kOutputLockPrefix = ".orvanta_host-";

bool IsOutputLockName(const std::string& name) {
  const std::string prefix = kOutputLockPrefix, suffix = ".lock";
  const size_t hex = OutputLockName("").size() - prefix.size() - suffix.size();
  return name.size() == prefix.size() + hex + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == prefix.size() + hex;
}

bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

FileLock::~FileLock() {
  if (fd_ < 0) return;
  if (!removeOnRelease_.empty()) ::unlink(removeOnRelease_.c_str());  // while still held
  ::close(fd_);
}

bool FileLock::Take(const std::string& path, const std::function<void()>& waiting, std::string& error) {
  if (fd_ >= 0) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (Lock(fd, waiting) != 0) {
    error = "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FileLock::TakeRemovable(const std::string& path, const std::function<void()>& waiting, std::string& error) {
  if (fd_ >= 0) return true;
  bool told = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    const auto once = [&] {
      if (!told && waiting) waiting();
      told = true;
    };
    if (Lock(fd, once) != 0) {
      error = "cannot lock " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (SameFile(fd, path)) {
      fd_ = fd;
      removeOnRelease_ = path;
      return true;
    }
    ::close(fd);  // its holder removed it on the way out: the lock is a new file's now
  }
}

bool FileLock::Mark(const std::string& path, std::string& error) {
  if (fd_ >= 0) return true;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot mark " + path + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::unlink(temp.c_str());
      ::close(fd);
    }
    return false;
  }
  fd_ = fd;
  return true;
}

std::string OutputLockName(const std::string& hdrFileName) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : hdrFileName) hash = (hash ^ c) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "%s%016llx.lock", kOutputLockPrefix, static_cast<unsigned long long>(hash));
  return name;
}

std::vector<std::string> RemoveOutputLeftovers(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string path = it->path().string();
    const long pid = hostimg::SaveTempPid(name);
    // A save's file is locked at once after it is made; its pid covers the moment before. A lock file is
    // empty.
    if ((pid != 0 && ProcessGone(pid) && RemoveIfAbandoned(path, SaveStarts())) ||
        (IsOutputLockName(name) && RemoveIfAbandoned(path)))
      removed.push_back(path);
  }
  return removed;
}

std::vector<std::string> RemoveTemporaryLeftovers(const std::string& temporaryFolder) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(temporaryFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (!hostimg::IsTemporaryFolderName(name) || !it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    // A folder without the mark is not an orvanta_host run's, or is one that has only just begun.
    if (!RemoveIfAbandoned((it->path() / kOwnerMark).string())) continue;
    fs::remove_all(it->path(), ignored);
    if (!ignored) removed.push_back(it->path().string());
  }
  return removed;
}

}  // namespace cli
