#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "internal.h"
#include "leftover_names.h"

namespace hostimg {
namespace detail {
namespace {

// The temporary files of every save in progress, for AbandonSaves. A file is made and renamed under the lock,
// so an abandoned save either is already in place or never will be.
struct Saves {
  std::mutex mutex;
  std::set<std::string> temporary;
  bool abandoned = false;
  SaveFailure last;
};

Saves& InProgress() {
  static Saves* saves = new Saves;  // never destroyed: a signal may come while statics are being torn down
  return *saves;
}

}  // namespace

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const std::string& what, int err) {
  if (error_.empty()) {
    error_ = what + " '" + path_ + "'";
    if (err != 0) error_ += ": " + ErrnoText(err);
    if (err != 0 && err != ECANCELED) {
      Saves& saves = InProgress();
      std::lock_guard<std::mutex> lock(saves.mutex);
      saves.last = SaveFailure{path_, err};
    }
  }
  Discard();
  return false;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    Saves& saves = InProgress();
    std::lock_guard<std::mutex> lock(saves.mutex);
    ::unlink(tempPath_.c_str());
    saves.temporary.erase(tempPath_);
    tempPath_.clear();
  }
}

bool AtomicFile::Open(const std::string& path) {
  path_ = path;
  error_.clear();
  used_ = 0;
  if (path.empty()) return Fail("cannot write", ENOENT);
  // Same folder as the target so the final rename never crosses file systems. The name is unique within
  // the process by the counter and across processes by the pid; O_EXCL settles any leftover.
  static std::atomic<unsigned> counter{0};
  // A short name of its own, not the target's name plus a suffix: a target name near the file system's
  // length limit must still be writable.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  Saves& saves = InProgress();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder + SaveTempName(::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
    std::unique_lock<std::mutex> lock(saves.mutex);
    if (saves.abandoned) {
      lock.unlock();
      return Fail("abandoned the save of", ECANCELED);
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int err = errno;
    if (fd >= 0) saves.temporary.insert(temp);
    lock.unlock();
    if (fd >= 0) {
      // Held while this process lives: a later process that gets the lock knows the file is a leftover.
      ::flock(fd, LOCK_EX | LOCK_NB);
      fd_ = fd;
      tempPath_ = std::move(temp);
      buffer_.resize(kBufferSize);
      return true;
    }
    if (err != EEXIST) return Fail("cannot create a temporary file for", err);
  }
  return Fail("cannot create a temporary file for", EEXIST);
}

bool AtomicFile::Flush() {
  if (Failed() || fd_ < 0) return false;
  size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", errno);
    }
    if (n == 0) return Fail("short write to", 0);
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  return true;
}

bool AtomicFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (Failed() || fd_ < 0) return false;
    if (used_ == buffer_.size() && !Flush()) return false;
    size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
  return !Failed();
}

uint8_t* AtomicFile::Reserve(size_t size) {
  if (Failed() || fd_ < 0) return nullptr;
  if (buffer_.size() - used_ < size && !Flush()) return nullptr;
  return buffer_.data() + used_;
}

bool AtomicFile::Finish() {
  if (!Flush()) return false;
  // Synced before the rename: after a crash the name holds either the old file or the whole new one.
  if (::fsync(fd_) != 0) return Fail("cannot write", errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail("cannot write", errno);
  Saves& saves = InProgress();
  std::unique_lock<std::mutex> lock(saves.mutex);
  if (saves.abandoned) {
    lock.unlock();
    return Fail("abandoned the save of", ECANCELED);
  }
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    lock.unlock();
    return Fail("cannot replace", err);
  }
  saves.temporary.erase(tempPath_);
  tempPath_.clear();
  return true;
}

}  // namespace detail

SaveFailure LastSaveFailure() {
  detail::Saves& saves = detail::InProgress();
  std::lock_guard<std::mutex> lock(saves.mutex);
  return saves.last;
}

bool SaveFile(const std::string& path, const std::string& bytes, std::string& error) {
  detail::AtomicFile file;
  if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Finish()) {
    error = file.Error();
    return false;
  }
  return true;
}

void AbandonSaves() {
  detail::Saves& saves = detail::InProgress();
  std::lock_guard<std::mutex> lock(saves.mutex);
  saves.abandoned = true;
  for (const std::string& temp : saves.temporary) ::unlink(temp.c_str());
  saves.temporary.clear();
}
}  // namespace hostimg
