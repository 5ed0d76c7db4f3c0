#include "cli_interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "host_imaging.h"

namespace cli {
namespace {

struct Run {
  std::mutex mutex;
  std::string temporaryFolder;
  std::string interrupted = "interrupted";
};

// Never destroyed: a signal may come while the program's statics are being torn down.
Run& TheRun() {
  static Run* run = new Run;
  return *run;
}

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockInterrupts() {
  const sigset_t set = Interrupts();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchInterrupts(Printer& out) {
  std::thread([&out] {
    const sigset_t set = Interrupts();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    std::string folder, text;
    {
      Run& run = TheRun();
      std::lock_guard<std::mutex> lock(run.mutex);
      folder = run.temporaryFolder;
      text = run.interrupted;
    }
    // The line first: it closes the output, so nothing the other threads still do shows after it.
    out.Final("orvanta_host: " + text);
    hostimg::AbandonSaves();
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
    ::_exit(128 + signal);
  }).detach();
}

void SetTemporaryFolder(const std::string& folder) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.temporaryFolder = folder;
}

void SetInterruptedText(const std::string& text) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.interrupted = text;
}

}  // namespace cli
