/*
 * Keeps, under one mutex, what an interrupt must clean up and report: the host's temporary folder,
 * a lock file, and the capture's two paths with each file's identity from just before the save.
 * BlockInterrupts must run before any thread starts, so that every thread inherits the blocked set
 * and only the watcher thread takes the signals. WatchInterrupts then starts that detached thread,
 * which waits in sigwait. When a signal arrives, it silences the printer and stops saves, then
 * reads the state under the lock and prints one line built by Account. Finally it removes the
 * folder and lock file and calls _exit, which skips static destructors. The Registered* objects
 * fill their entry when built and empty it when destroyed.
 */
#include "cli_interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "cli_exit.h"
#include "host_imaging.h"

namespace cli {
namespace {

// Which file a name stood for: a save renames a new file into place, so a complete one is another file.
struct FileId {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};

FileId Identify(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size};
}

// Only a change of device or inode counts, not of size, because a finished save is renamed in as a
// new file; a file absent now is never replaced.
bool Replaced(const FileId& before, const FileId& now) {
  return now.exists && (!before.exists || before.device != now.device || before.inode != now.inode);
}

struct Run {
  std::mutex mutex;
  std::string temporaryFolder;
  std::string interrupted = "interrupted";
  std::string lockFile;
  std::string hdr, preview;
  FileId hdrBefore, previewBefore;
};

// Never destroyed: a signal may come while the program's statics are being torn down.
Run& TheRun() {
  static Run* run = new Run;
  return *run;
}

sigset_t& Watched() {
  static sigset_t set;
  return set;
}

// After AbandonSaves, so that no file is renamed into place any more: what is there now stays.
std::string Account(Run& run) {
  if (run.hdr.empty()) return run.interrupted;
  const FileId hdr = Identify(run.hdr);
  // Absent before and empty now means the name test made it, so it is removed and nothing is
  // reported as complete.
  if (!run.hdrBefore.exists && hdr.exists && hdr.size == 0) {
    std::error_code ignored;
    std::filesystem::remove(run.hdr, ignored);  // the name test's file: holds nothing
    return run.interrupted;
  }
  // The same inode as before, or an empty file, means no save finished, so only the bare text is
  // reported.
  if (!Replaced(run.hdrBefore, hdr) || hdr.size == 0) return run.interrupted;
  if (Replaced(run.previewBefore, Identify(run.preview)))
    return run.interrupted + " after its files were complete: HDR file " + run.hdr + ", preview " + run.preview;
  return run.interrupted + " while making the preview: the HDR file " + run.hdr +
         " is complete; the preview was not written";
}

void SetTemporaryFolder(const std::string& folder) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.temporaryFolder = folder;
}

void SetLockFile(const std::string& path) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.lockFile = path;
}

void SetCaptureFiles(const std::string& hdr, const std::string& preview) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.hdr = hdr;
  run.preview = preview;
  run.hdrBefore = Identify(hdr);
  run.previewBefore = Identify(preview);
}

}  // namespace

void BlockInterrupts() {
  sigset_t& set = Watched();
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current{};
    // sigaction with a null new action only reads the current one; a signal ignored at start stays
    // out of the set, so it is neither blocked nor waited for and remains ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchInterrupts(Printer& out) {
  std::thread([&out] {
    const sigset_t set = Watched();
    int signal = 0;
    // sigwait returns nonzero only on error, so the loop retries until a watched signal is
    // actually taken.
    while (sigwait(&set, &signal) != 0) {
    }
    // Quiet first, so nothing the other threads still do shows after the last line.
    out.Close();
    hostimg::AbandonSaves();
    std::string folder, text, lockFile;
    {
      Run& run = TheRun();
      std::lock_guard<std::mutex> lock(run.mutex);
      folder = run.temporaryFolder;
      lockFile = run.lockFile;
      text = Account(run);
    }
    out.Final("orvanta_host: " + text);
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
    if (!lockFile.empty()) ::unlink(lockFile.c_str());
    ::_exit(ExitOnSignal(signal));
  }).detach();
}

void SetInterruptedText(const std::string& text) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.interrupted = text;
}

RegisteredTemporaryFolder::RegisteredTemporaryFolder(const std::string& folder) { SetTemporaryFolder(folder); }
RegisteredTemporaryFolder::~RegisteredTemporaryFolder() { SetTemporaryFolder(""); }

RegisteredLockFile::RegisteredLockFile(const std::string& path) { SetLockFile(path); }
RegisteredLockFile::~RegisteredLockFile() { SetLockFile(""); }

RegisteredCaptureFiles::RegisteredCaptureFiles(const std::string& hdr, const std::string& preview) {
  SetCaptureFiles(hdr, preview);
}
RegisteredCaptureFiles::~RegisteredCaptureFiles() { SetCaptureFiles("", ""); }

}  // namespace cli
