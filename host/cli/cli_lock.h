// An advisory lock on a file (flock), as package managers hold theirs: held until the object goes, and let
// go of by the kernel when the process ends, however it ends.
#pragma once
#include <functional>
#include <string>

namespace cli {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` (making it when missing) and takes the lock. When another process holds it, `waiting`
  // (if set) is called once and the call waits for it. False with `error` set when that cannot be done.
  bool Take(const std::string& path, const std::function<void()>& waiting, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace cli
