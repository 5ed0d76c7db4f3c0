// Helpers for fault and bad-input tests that drive whole captures through the main dialog, as the user
// does: the dialog's ids and texts, panorama addresses, a watch on the capture worker's console lines that
// can hold it, a look at saved files and folders, and a file-size limit for captures that must fail to save.
#pragma once
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../source/service_hosts.h"
#include "headless_host.h"
#include "imagery_service.h"
#include "plugin_fixture.h"

namespace orvanta_test {
namespace fault {

using namespace std::chrono_literals;

const char* const kOverwriteQuestion = "File already exists.\n\rContinue Y/N";
const char* const kAlreadyRunning = "There is already a download running.";
const char* const kIncorrectName = "Incorrect HDR Name given.";
using How = plugin_driver::CaptureEnd::How;

inline std::string ReplaceAllOf(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The web-map address of a user-content panorama, its id's slashes written as %2F as the web map does.
inline std::string UserContentAddress(const std::string& id) {
  return "https://www.google.com/maps/@0,0,3a/data=!3m4!1e1!3m2!1s" + ReplaceAllOf(id, "/", "%2F") +
         "!2e4!6s%2F%2F" + orvanta::kUserContentEndpoint + "%2F";
}

inline std::string OrdinaryAddress(const std::string& id) {
  return "https://www.google.com/maps/@0,0,3a/data=!3m4!1e1!3m2!1s" + id + "!2e0";
}

inline std::string UserContentTile(const std::string& id, int x, int y) {
  return std::string("http://") + orvanta::kUserContentEndpoint + "/" + id + "/x" + std::to_string(x) + "-y" +
         std::to_string(y) + "-z4/p";
}

inline std::string OrdinaryTile(const std::string& id, int zoom, int x, int y) {
  return std::string("http://") + orvanta::kTileEndpoint + "/cbk?output=tile&panoid=" + id +
         "&zoom=" + std::to_string(zoom) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
}

using imagery::TileFault;

// "<width>x<height>" from a Radiance file's header; "" when the file is not one.
inline std::string HdrSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != "#?RADIANCE") return "";
  while (std::getline(in, line) && !line.empty()) {
  }
  if (!std::getline(in, line)) return "";
  int width = 0, height = 0;
  char tail = 0;
  if (std::sscanf(line.c_str(), "-Y %d +X %d%c", &height, &width, &tail) != 2) return "";
  return std::to_string(width) + "x" + std::to_string(height);
}

// Every regular file below `root`, by its path relative to root, with its size.
inline std::map<std::string, uintmax_t> FilesBelow(const fs::path& root) {
  std::map<std::string, uintmax_t> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), root).string()] = it->file_size(ec);
  }
  return files;
}

// Names of the files in `after` that `before` did not have.
inline std::vector<std::string> NewFiles(const std::map<std::string, uintmax_t>& before,
                                         const std::map<std::string, uintmax_t>& after) {
  std::vector<std::string> added;
  for (const auto& entry : after)
    if (before.count(entry.first) == 0) added.push_back(entry.first);
  return added;
}

// Printable ASCII only: what a request line may carry once the kit has escaped it.
inline bool PlainAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

inline size_t CountRequests(const std::vector<imagery::RequestRecord>& requests, bool https) {
  size_t n = 0;
  for (const auto& r : requests) n += r.https == https ? 1 : 0;
  return n;
}

inline std::string Describe(const std::vector<hh::BoxRecord>& boxes) {
  std::ostringstream out;
  for (const auto& b : boxes) out << "\n  [" << b.style << "] " << ::testing::PrintToString(b.text);
  return boxes.empty() ? std::string(" (no box)") : out.str();
}

// Console lines reach the host's echo on the thread that prints them, so the echo can hold the capture's
// worker at one of its lines. Shared with the echo, which the host may still call after the fixture's last
// look; the GUI thread's own lines always pass.
struct WorkerWatch {
  void Line(const std::string& line) {
    if (std::this_thread::get_id() == gui) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (holdAt.empty() || held || line.rfind(holdAt, 0) != 0) return;
    held = true;  // once per HoldWorkerAt
    changed.wait(lock, [&] { return released; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id gui;
  std::string holdAt;
  bool held = false;
  bool released = true;
};

// Lowers this process's soft file-size limit for its lifetime, with SIGXFSZ ignored, so a write past the
// limit fails with EFBIG instead of ending the process. The hard limit stays, so the old soft limit comes
// back on destruction. Only the capture's save writes files this large; tiles and pipes stay below it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    if (!ok_) return;
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    ok_ = oldHandler_ != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    if (oldHandler_ != SIG_ERR) ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_ERR;
  bool ok_ = false;
};

// Names parameterised tests after their case's `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// Threads of this process, from /proc.
inline size_t ThreadCount() {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// CaptureTest with the main dialog open and helpers to act on it. Every create is pressed with the
// diagnostics qualifier, so the console tells what happened.
class DialogCaptureTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    if (HasFatalFailure()) return;
    out = work / "out";
    watch->gui = std::this_thread::get_id();
    std::shared_ptr<WorkerWatch> shared = watch;
    host->SetConsoleEcho([shared](const std::string& line) { shared->Line(line); });
    OpenDialog();
  }

  void TearDown() override {
    ReleaseWorker();  // an unload waits for the worker
    CaptureTest::TearDown();
  }

  void OpenDialog() {
    dialog = OpenMainDialog();
    ASSERT_NE(dialog, nullptr);
  }

  void Fill(const std::string& address, const std::string& name, const fs::path& folder) {
    driver->Fill(address, name, folder.string());
  }

  // The press's answer: 1 when a capture started.
  int32_t PressCreate() { return driver->PressCreate(kShiftCtrl).answer; }

  // Holds the worker at its next console line that starts with `prefix` until ReleaseWorker().
  void HoldWorkerAt(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->holdAt = prefix;
    watch->held = false;
    watch->released = false;
  }

  // Pumps the GUI queue meanwhile, as a host waiting for its user would.
  bool WaitUntilWorkerHeld() {
    return host->PumpUntil(
        [&] {
          std::lock_guard<std::mutex> lock(watch->mutex);
          return watch->held;
        },
        HangGuard());
  }

  bool WorkerHeld() {
    std::lock_guard<std::mutex> lock(watch->mutex);
    return watch->held && !watch->released;
  }

  void ReleaseWorker() {
    {
      std::lock_guard<std::mutex> lock(watch->mutex);
      watch->released = true;
    }
    watch->changed.notify_all();
  }

  // Gives an open dialog messages in which a report would show.
  void WakeDialog() {
    for (int i = 0; i < 3; ++i) {
      host->PostCoreMessage(0, 0, 0);
      host->Pump();
    }
  }

  // Runs one capture that is expected to succeed and checks its boxes: the overwrite question (answered Yes)
  // when the file is there already, then the report.
  void CaptureSucceeds(const std::string& address, const fs::path& file) {
    host->ClearBoxes();
    const bool leftOver = fs::exists(file);
    if (leftOver) host->ScriptBoxAnswer(kAnswerYes);
    Fill(address, file.stem().string(), file.parent_path());
    ASSERT_EQ(PressCreate(), 1) << Describe(host->Boxes());
    ASSERT_TRUE(WaitForReport());
    const std::vector<hh::BoxRecord> boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), leftOver ? 2u : 1u) << Describe(boxes);
    if (leftOver) {
      EXPECT_EQ(boxes[0].text, kOverwriteQuestion);
      EXPECT_EQ(boxes[0].style, kBoxYesNo);
    }
    EXPECT_EQ(boxes.back().text, kReportPrefix + file.string());
    EXPECT_EQ(boxes.back().style, kBoxWarning);
  }

  fs::path out;
  hh::DialogView* dialog = nullptr;
  std::shared_ptr<WorkerWatch> watch = std::make_shared<WorkerWatch>();
};

}  // namespace fault
}  // namespace orvanta_test
