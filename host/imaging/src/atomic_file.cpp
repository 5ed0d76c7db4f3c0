#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "internal.h"

namespace hostimg {
namespace detail {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const std::string& what, int err) {
  if (error_.empty()) {
    error_ = what + " '" + path_ + "'";
    if (err != 0) error_ += ": " + ErrnoText(err);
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
    ::unlink(tempPath_.c_str());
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder + ".save-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      tempPath_ = std::move(temp);
      buffer_.resize(kBufferSize);
      return true;
    }
    if (errno != EEXIST) return Fail("cannot create a temporary file for", errno);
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
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return Fail("cannot replace", errno);
  tempPath_.clear();
  return true;
}

}  // namespace detail
}  // namespace hostimg
