// Advisory locks on files (flock), as package managers hold theirs: held until the object goes, and let go
// of by the kernel when the process ends, however it ends. So a lock that can be taken proves that whoever
// held it has gone, which is how a run tells the leftovers of a killed run from the files of a live one.
#pragma once
#include <functional>
#include <string>
#include <vector>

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

  // Like Take, for a lock file that exists only while it is held: it is removed when the object goes (the
  // interrupt thread removes it too). A waiter that gets the lock of a file removed meanwhile tries again.
  bool TakeRemovable(const std::string& path, const std::function<void()>& waiting, std::string& error);

  // Makes `path` as a file already locked (it appears under its name only once held), for a folder that
  // is removed by whoever takes the lock after its owner has gone.
  bool Mark(const std::string& path, std::string& error);

 private:
  int fd_ = -1;
  std::string removeOnRelease_;
};

// The name of the output file's lock in its folder; one file name gives one lock, whatever its length.
std::string OutputLockName(const std::string& hdrFileName);
// The file that marks a host's temporary folder as an orvanta_host run's, locked while the run lives.
constexpr const char* kOwnerMark = ".orvanta_host.owner";

// Leftovers whose owner has provably gone, removed; each path removed is returned. Only names this program
// makes (leftover_names.h, OutputLockName) holding only what it writes are ever removed; anything else stays.
// In an output folder: save files whose lock is free and whose pid is gone, empty or beginning as a save
// begins, and empty output locks no one holds. Under the temporary folder: the host's temporary folders
// carrying an empty, free owner mark.
std::vector<std::string> RemoveOutputLeftovers(const std::string& folder);
std::vector<std::string> RemoveTemporaryLeftovers(const std::string& temporaryFolder);

}  // namespace cli
