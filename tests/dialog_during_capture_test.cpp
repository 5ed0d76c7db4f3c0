// The main dialog while its worker runs a capture, with the worker or the service's answer held at a known
// point: the failure box keeps new captures out, diagnostics switched on mid-capture, a dialog closed and
// opened again that follows the capture it left, a slider that gives no value, and a press that comes
// while the worker that made the report is still in its last host call.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fault_dialog.h"

namespace orvanta_test {
namespace fault {
namespace {

using Kind = imagery::Fault::Kind;

// Where another thread stops until the test opens the gate; the test learns that the thread got there.
// Once open it stays open, so whatever a failed test left held goes on.
class Gate {
 public:
  // `done`, when given, lets the thread go on as well; it is looked at every millisecond.
  void Hold(const std::function<bool()>& done = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    const auto end = std::chrono::steady_clock::now() + HangGuard();
    while (!open_ && !(done && done()) && std::chrono::steady_clock::now() < end)
      changed_.wait_for(lock, done ? std::chrono::milliseconds(1) : HangGuard());
  }
  bool Reached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

std::vector<std::string> Texts(const std::vector<hh::BoxRecord>& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}

class DuringCaptureTest : public DialogCaptureTest {
 protected:
  void TearDown() override {
    box->Open();
    answer->Open();
    last->Open();
    host->SetBoxHandler(nullptr);
    host->SetStatusIdleHandler(nullptr);
    DialogCaptureTest::TearDown();
  }

  // Holds the service's answer to the plain-HTTP request of `target` at `answer`. The service takes its
  // observer before it starts, so it starts again, on new ports.
  void HoldAnswerTo(const std::string& target) {
    service->Stop();
    std::shared_ptr<Gate> gate = answer;
    service->SetRequestObserver([gate, target](const imagery::RequestRecord& request) {
      if (!request.https && request.target == target) gate->Hold();
    });
    ASSERT_TRUE(service->Start());
    setenv("ORVANTA_KIT_CONNECT_TO", service->ConnectToSpec().c_str(), 1);
  }

  std::shared_ptr<Gate> box = std::make_shared<Gate>();
  std::shared_ptr<Gate> answer = std::make_shared<Gate>();
  std::shared_ptr<Gate> last = std::make_shared<Gate>();
};

// The worker's failure box belongs to the capture: until the user closes it, a new capture is refused.
TEST_F(DuringCaptureTest, NewCaptureRefusedWhileTheFailureBoxIsOpen) {
  imagery::Fault missing = TileFault(Kind::Status, "test-uc/6x3", 3, 1);
  missing.status = 404;
  service->AddFault(missing);
  std::shared_ptr<Gate> failureBox = box;
  host->SetBoxHandler([failureBox](const std::string& text, int32_t) {
    if (text == kPanoramaError) failureBox->Hold();
    return 1;
  });
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(host->PumpUntil([&] { return box->Reached(); }, HangGuard()));

  // An address the create action refuses as well once no capture runs, so a press can't start one.
  Fill("https://too.short", "other", out);
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);
  EXPECT_EQ(Texts(host->Boxes()), std::vector<std::string>{kAlreadyRunning}) << "the open box is not yet recorded";

  box->Open();
  ASSERT_TRUE(CaptureEndsAs(How::Failed));
  host->ClearBoxes();
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);
  EXPECT_EQ(Texts(host->Boxes()), std::vector<std::string>{"Invalid url."});
  // No report after a failure: the slider keeps the progress it last mirrored, tile (3, 0)'s.
  host->PostCoreMessage(0, 0, 0);
  host->Pump();
  EXPECT_EQ(dialog->Float(kProgress), 95.0 * 4 / 6);
  EXPECT_TRUE(host->ShownImageFiles().empty());
}

// Diagnostics switched on while the worker waits for tile (3, 1): its lines from there on appear, none of
// the earlier ones. Meanwhile the wait keeps the host's busy indicator going.
TEST_F(DuringCaptureTest, DiagnosticsSwitchedOnMidCaptureShowTheRestOfIt) {
  HoldAnswerTo("/test-uc/6x3/x3-y1-z4/p");
  if (HasFatalFailure()) return;
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  host->ClearConsole();
  ASSERT_EQ(dialog->Press(kButtonCreate), 1);
  ASSERT_TRUE(host->PumpUntil([&] { return answer->Reached(); }, HangGuard()));
  const int64_t busy = host->StatusBusyCount();
  ASSERT_TRUE(host->PumpUntil([&] { return host->StatusBusyCount() > busy; }, HangGuard()))
      << "no busy indicator while the worker waits for the tile";
  EXPECT_TRUE(host->Console().empty()) << ::testing::PrintToString(host->Console());

  EXPECT_EQ(dialog->Press(kButtonClear, kShiftCtrl), 1);
  EXPECT_EQ(dialog->Text(kEditUrl), "");
  answer->Open();
  ASSERT_TRUE(WaitForReport());

  const std::vector<std::string> console = host->Console();
  ASSERT_GE(console.size(), 3u);
  EXPECT_EQ(console.front(), "Background task completed successfully.\n");
  std::vector<std::string> tiles;
  for (const std::string& line : console)
    if (line.rfind("url user content: ", 0) == 0) tiles.push_back(line);
  std::vector<std::string> expected;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{3, 2}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}, {5, 2}})
    expected.push_back("url user content: " + UserContentTile("test-uc/6x3", x, y));
  EXPECT_EQ(tiles, expected);
  EXPECT_EQ(console[console.size() - 2], "Download succesvol.");
  EXPECT_EQ(console.back(), "th.successDownloaded");
}

// Closed and opened again while its capture runs, the dialog shows 0 until its next message brings the
// capture's progress, refuses a new capture, and makes the report when the capture ends.
TEST_F(DuringCaptureTest, ReopenedWhileACaptureRunsTheDialogFollowsIt) {
  const fs::path file = out / "pano.hdr";
  HoldWorkerAt("url user content: " + UserContentTile("test-uc/6x3", 3, 0));
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  dialog->Close();
  OpenDialog();
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  host->PostCoreMessage(0, 0, 0);
  host->Pump();
  EXPECT_EQ(dialog->Float(kProgress), 95.0 * 3 / 6) << "three columns copied";

  host->ClearBoxes();
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);  // the reopened form is empty
  EXPECT_EQ(Texts(host->Boxes()), std::vector<std::string>{kAlreadyRunning});

  ReleaseWorker();
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(Texts(host->Boxes()), (std::vector<std::string>{kAlreadyRunning, kReportPrefix + file.string()}));
  EXPECT_EQ(HdrSize(file), "3072x1536");
}

// A slider that gives no value counts as showing none: the next message sets it to the capture's progress,
// also when that progress is the 0 it started from.
TEST_F(DuringCaptureTest, SliderGivingNoValueIsSetToTheProgress) {
  HoldWorkerAt("Start downloadFile");
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  host->Pump();
  dialog->SetFloat(kProgress, 42.0);
  host->FailNext(hh::HostCall::FloatRead, 1);
  host->PostCoreMessage(0, 0, 0);
  host->Pump();
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
}

// A press right after the report starts the next capture, though the worker that made the report is still
// in its last host call: the create action waits for that body to return before the host starts it again.
TEST_F(DuringCaptureTest, PressRightAfterTheReportStartsTheNextCapture) {
  HoldWorkerAt("Download succesvol.");
  Fill(UserContentAddress("test-uc/6x3"), "first", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  // The worker's last host call, clearing the status bar, lasts until the dialog waits for the worker.
  const int64_t waits = host->ThreadWaitCount();
  std::shared_ptr<Gate> tail = last;
  hh::HeadlessHost* h = host.get();
  host->SetStatusIdleHandler([tail, h, waits] { tail->Hold([h, waits] { return h->ThreadWaitCount() > waits; }); });
  ReleaseWorker();
  // The report comes while the worker is still in that last call: the capture has not ended yet.
  const std::vector<std::string> report = {kReportPrefix + (out / "first.hdr").string()};
  ASSERT_TRUE(host->PumpUntil([&] { return Texts(host->Boxes()) == report; }, HangGuard())) << Describe(host->Boxes());
  ASSERT_TRUE(host->PumpUntil([&] { return last->Reached(); }, HangGuard()));

  host->ClearBoxes();
  const fs::path second = out / "second.hdr";
  Fill(UserContentAddress("test-uc/6x3"), "second", out);
  const int32_t started = PressCreate();
  last->Open();
  ASSERT_EQ(started, 1) << Describe(host->Boxes());
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(Texts(host->Boxes()), std::vector<std::string>{kReportPrefix + second.string()});
  EXPECT_EQ(HdrSize(second), "3072x1536");
}

}  // namespace
}  // namespace fault
}  // namespace orvanta_test
