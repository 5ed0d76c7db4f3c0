// Faults of the imagery service, the network, the disk and the user's timing, met through the main dialog
// in the headless host: what the user sees (boxes, the console with diagnostics on), what is on disk
// afterwards, and that the next capture works once the fault is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_dialog.h"
#include "ge_host_table.h"

namespace orvanta_test {
namespace fault {
namespace {

using Kind = imagery::Fault::Kind;

enum class Condition {
  None,
  LowSpeedOneSecond,     // the kit gives up on a transfer that sends nothing for a second
  UntrustedCertificate,  // the kit trusts another certificate than the one the service presents
  NoWorkingFolder,       // the working folder is removed after the dialog made it
  FolderUnderAFile,      // the output folder's path runs through a regular file
  EarlierFile,           // a file of the output name is there, and the user lets the capture replace it
};

const std::string kEarlierBytes = "#?RADIANCE\n# an earlier capture\n\n-Y 1 +X 1\n\x5a\x5a\x5a\x5a";

enum class Seen { PanoramaError, IncorrectName, Report };

struct FaultCase {
  const char* name;
  const char* id;  // user-content panorama
  std::vector<imagery::Fault> faults;
  Condition condition;
  Seen seen;
  std::string line;  // shown on the console with diagnostics on; "{work}" stands for the test's folder
  std::string left;  // the output file afterwards: "" none, "empty", "earlier" (unchanged) or the saved "WxH"
  size_t probes;     // requests that reached the service over HTTPS
  size_t tiles;      // and over HTTP
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string kFailedTransfer = "Download error get_BgTaskSuccess. Http.lastErrorText(): GET ";

imagery::Fault Status(int x, int y, int status) {
  imagery::Fault fault = TileFault(Kind::Status, "test-uc/6x3", x, y);
  fault.status = status;
  return fault;
}

imagery::Fault RedirectTo(const std::string& location) {
  imagery::Fault fault = TileFault(Kind::Redirect, "test-uc/6x3", 3, 1);
  fault.location = location;
  return fault;
}

// Faults on tile (3, 1) of the 6 x 3 panorama, which no probe asks for: both probes run in full (7 and 4
// requests) and the tile loop ends at the eleventh tile.
const std::vector<FaultCase> kCases = {
    {"Tile404", "test-uc/6x3", {Status(3, 1, 404)}, Condition::None, Seen::PanoramaError,
     kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": HTTP 404", "empty", 11, 11},
    {"Tile500", "test-uc/6x3", {Status(3, 1, 500)}, Condition::None, Seen::PanoramaError,
     kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": HTTP 500", "empty", 11, 11},
    {"ConnectionClosedMidBody", "test-uc/6x3", {TileFault(Kind::CloseMidBody, "test-uc/6x3", 3, 1)},
     Condition::None, Seen::PanoramaError,
     kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": Transferred a partial file", "empty", 11, 11},
    {"TileHangs", "test-uc/6x3", {TileFault(Kind::Hang, "test-uc/6x3", 3, 1)}, Condition::LowSpeedOneSecond,
     Seen::PanoramaError, kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": Timeout was reached",
     "empty", 11, 11},
    {"TruncatedJpeg", "test-uc/6x3", {TileFault(Kind::TruncatedJpeg, "test-uc/6x3", 3, 1)}, Condition::None,
     Seen::PanoramaError, "Error loading tile: " + UserContentTile("test-uc/6x3", 3, 1), "empty", 11, 11},
    {"HtmlPageWithStatus200", "test-uc/6x3", {TileFault(Kind::HtmlPage, "test-uc/6x3", 3, 1)}, Condition::None,
     Seen::PanoramaError, "Error loading tile: " + UserContentTile("test-uc/6x3", 3, 1), "empty", 11, 11},
    {"EmptyBody", "test-uc/6x3", {TileFault(Kind::EmptyBody, "test-uc/6x3", 3, 1)}, Condition::None,
     Seen::PanoramaError, "Error loading tile: " + UserContentTile("test-uc/6x3", 3, 1), "empty", 11, 11},
    {"RedirectToFtpIsRefused", "test-uc/6x3", {RedirectTo("ftp://127.0.0.1:1/tile")}, Condition::None,
     Seen::PanoramaError, kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": Unsupported protocol",
     "empty", 11, 11},
    // Every tile answers: the probes stop at their caps, 32 columns and 16 rows.
    {"EndlessGridIsCapped", "test-uc/6x3", {TileFault(Kind::EndlessGrid, "test-uc/6x3", -1, -1)},
     Condition::None, Seen::Report, "userContent nrTilesX, nrTilesY: 32 - 16", "16384x8192", 32 + 16, 32 * 16},
    // No probe gets through TLS, so the grid stays 8 x 4; the tiles come over plain HTTP and do not care.
    {"UntrustedProbesKeep8x4", "test-uc/8x4", {}, Condition::UntrustedCertificate, Seen::Report,
     "userContent nrTilesX, nrTilesY: 8 - 4", "4096x2048", 0, 32},
    // The same 8 x 4 guess for a 6 x 3 panorama: its tile (0, 3) does not exist.
    {"UntrustedProbesMisjudgeTheGrid", "test-uc/6x3", {}, Condition::UntrustedCertificate, Seen::PanoramaError,
     kFailedTransfer + UserContentTile("test-uc/6x3", 0, 3) + ": HTTP 404", "empty", 0, 4},
    // The kit cannot open the temporary tile file: no request leaves at all.
    {"WorkingFolderMissing", "test-uc/6x3", {}, Condition::NoWorkingFolder, Seen::PanoramaError,
     "Error download: GET " + UserContentTile("test-uc/6x3", 0, 0) +
         ": cannot open {work}/user/OrvantaHdr/hdr.tmp: No such file or directory",
     "empty", 0, 0},
    {"OutputFolderUnderAFile", "test-uc/6x3", {}, Condition::FolderUnderAFile, Seen::IncorrectName,
     kIncorrectName, "", 0, 0},
    // A failed capture does not touch the file it was allowed to replace.
    {"Tile404OverAnEarlierFile", "test-uc/6x3", {Status(3, 1, 404)}, Condition::EarlierFile,
     Seen::PanoramaError, kFailedTransfer + UserContentTile("test-uc/6x3", 3, 1) + ": HTTP 404", "earlier", 11,
     11},
    {"TruncatedJpegOverAnEarlierFile", "test-uc/6x3", {TileFault(Kind::TruncatedJpeg, "test-uc/6x3", 3, 1)},
     Condition::EarlierFile, Seen::PanoramaError, "Error loading tile: " + UserContentTile("test-uc/6x3", 3, 1),
     "earlier", 11, 11},
};

class FaultTableTest : public DialogCaptureTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void TearDown() override {
    unsetenv("ORVANTA_KIT_LOW_SPEED_TIME_S");
    DialogCaptureTest::TearDown();
  }

  fs::path Folder(const FaultCase& c) const {
    return c.condition == Condition::FolderUnderAFile ? out / "plain" : out;
  }

  // Called with the form filled in, just before the press.
  void Arrange(const FaultCase& c) {
    for (const imagery::Fault& f : c.faults) service->AddFault(f);
    switch (c.condition) {
      case Condition::None:
        break;
      case Condition::LowSpeedOneSecond:
        setenv("ORVANTA_KIT_LOW_SPEED_TIME_S", "1", 1);
        break;
      case Condition::UntrustedCertificate: {
        const fs::path other = work / "other-ca";
        const std::string command = std::string(ORVANTA_SOURCE_DIR) + "/scripts/make-test-ca '" + other.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        setenv("ORVANTA_KIT_CA_FILE", (other / "cert.pem").c_str(), 1);
        break;
      }
      case Condition::NoWorkingFolder:
        ASSERT_TRUE(fs::remove_all(work / "user" / "OrvantaHdr") > 0);
        break;
      case Condition::FolderUnderAFile:
        WriteFile(out / "plain", "a file, not a folder\n");
        break;
      case Condition::EarlierFile:
        WriteFile(out / "pano.hdr", kEarlierBytes);
        host->ScriptBoxAnswer(kAnswerYes);
        break;
    }
  }

  // Takes the fault away as the user (or the service) would; the form may need filling in again.
  void Clear(const FaultCase& c) {
    service->ClearFaults();
    switch (c.condition) {
      case Condition::None:
        break;
      case Condition::LowSpeedOneSecond:
        unsetenv("ORVANTA_KIT_LOW_SPEED_TIME_S");
        break;
      case Condition::UntrustedCertificate:
        setenv("ORVANTA_KIT_CA_FILE", (std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem").c_str(), 1);
        break;
      case Condition::NoWorkingFolder:
        // Opening the dialog again makes the working folder again.
        dialog->Close();
        OpenDialog();
        break;
      case Condition::FolderUnderAFile:
        fs::remove(out / "plain");
        fs::create_directory(out / "plain");
        break;
      case Condition::EarlierFile:
        break;
    }
  }
};

TEST_P(FaultTableTest, UserSeesTheFaultAndTheNextCaptureWorks) {
  const FaultCase& c = GetParam();
  const fs::path file = Folder(c) / "pano.hdr";
  Fill(UserContentAddress(c.id), "pano", Folder(c));
  host->ClearBoxes();
  Arrange(c);
  if (HasFatalFailure()) return;
  const auto filesBefore = FilesBelow(out);
  host->ClearConsole();

  const int32_t started = PressCreate();
  ASSERT_EQ(started, c.seen == Seen::IncorrectName ? 0 : 1) << Describe(host->Boxes());
  if (started == 1) {
    ASSERT_TRUE(CaptureEndsAs(c.seen == Seen::Report ? How::Reported : How::Failed));
  }
  WakeDialog();

  std::vector<hh::BoxRecord> boxes = host->Boxes();
  if (c.condition == Condition::EarlierFile) {
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, kOverwriteQuestion);
    EXPECT_EQ(boxes[0].style, kBoxYesNo);
    boxes.erase(boxes.begin());
  }
  ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
  switch (c.seen) {
    case Seen::PanoramaError: EXPECT_EQ(boxes[0].text, kPanoramaError); break;
    case Seen::IncorrectName: EXPECT_EQ(boxes[0].text, kIncorrectName); break;
    case Seen::Report: EXPECT_EQ(boxes[0].text, kReportPrefix + file.string()); break;
  }
  EXPECT_EQ(boxes[0].style, kBoxWarning);
  EXPECT_THAT(host->Console(), ::testing::Contains(ReplaceAllOf(c.line, "{work}", work.string())));

  // Nothing half-written: the output file is the only new file under the output folder, if any.
  const std::vector<std::string> added = NewFiles(filesBefore, FilesBelow(out));
  if (c.left.empty() || c.left == "earlier") {
    EXPECT_THAT(added, ::testing::IsEmpty());
    EXPECT_EQ(fs::exists(file), !c.left.empty());
    if (!c.left.empty()) {
      EXPECT_EQ(ReadFile(file), kEarlierBytes) << "the earlier file changed";
    }
  } else {
    EXPECT_THAT(added, ::testing::ElementsAre(fs::relative(file, out).string()));
    if (c.left == "empty") {
      EXPECT_EQ(fs::file_size(file), 0u) << "the name test's file";
    } else {
      EXPECT_EQ(HdrSize(file), c.left);
    }
  }

  const std::vector<imagery::RequestRecord> requests = service->Requests();
  EXPECT_EQ(CountRequests(requests, true), c.probes);
  EXPECT_EQ(CountRequests(requests, false), c.tiles);

  Clear(c);
  if (HasFatalFailure()) return;
  service->ClearRequests();
  host->ClearConsole();
  CaptureSucceeds(UserContentAddress(c.id), file);
  EXPECT_EQ(HdrSize(file), std::string(c.id) == "test-uc/8x4" ? "4096x2048" : "3072x1536");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest, ::testing::ValuesIn(kCases), CaseName());

// --- faults that need a whole test of their own ---

using FaultTest = DialogCaptureTest;

// The save runs out of room part-way (a file size limit on the process): the earlier file of that name keeps
// its bytes, no temporary file is left, and the capture counts as failed.
TEST_F(FaultTest, SaveFailingPartWayLeavesTheEarlierFileIntact) {
  const fs::path file = out / "pano.hdr";
  WriteFile(file, kEarlierBytes);
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  host->ClearBoxes();
  host->ClearConsole();
  host->ScriptBoxAnswer(kAnswerYes);
  {
    // Tiles stay well below the limit; the 3072 x 1536 panorama does not.
    FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.Ok());
    ASSERT_EQ(PressCreate(), 1);
    ASSERT_TRUE(CaptureEndsAs(How::Failed));
  }
  WakeDialog();

  std::vector<std::string> boxes;
  for (const hh::BoxRecord& box : host->Boxes()) boxes.push_back(std::to_string(box.style) + ": " + box.text);
  EXPECT_THAT(boxes, ::testing::ElementsAre("36: " + std::string(kOverwriteQuestion),
                                            "48: " + std::string(kPanoramaError)));
  EXPECT_THAT(host->Console(), ::testing::Contains("Error saving HDR file: " + file.string()));
  EXPECT_EQ(ReadFile(file), kEarlierBytes) << "the earlier file changed";
  EXPECT_THAT(NewFiles({}, FilesBelow(out)), ::testing::ElementsAre("pano.hdr")) << "a temporary file was left";

  // Without the limit the same capture goes through.
  CaptureSucceeds(UserContentAddress("test-uc/6x3"), file);
  EXPECT_EQ(HdrSize(file), "3072x1536");
}

// A worker may fail before the press that started it has returned: its box still ends the capture, and the
// press shows nothing of the dialog's own.
TEST_F(FaultTest, WorkerFailingBeforeThePressReturnsEndsTheCapture) {
  host->EndThreadBodiesBeforeStartReturns(true);
  Fill(OrdinaryAddress("no-such-panorama"), "pano", out);
  host->ClearBoxes();
  const plugin_driver::Press press = driver->PressCreate(kShiftCtrl);
  ASSERT_EQ(press.answer, 1);
  EXPECT_TRUE(press.boxes.empty()) << Describe(press.boxes);
  ASSERT_EQ(host->Boxes().size(), 1u) << "the worker's box came during the press";
  EXPECT_TRUE(CaptureEndsAs(How::Failed));
}

// While a capture runs, a second press is refused and changes nothing; the running capture ends as usual.
TEST_F(FaultTest, SecondCreateDuringACaptureIsRefused) {
  HoldWorkerAt("Initiated asynchronous HTTP download");
  const fs::path file = out / "pano.hdr";
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());

  host->ClearBoxes();
  Fill(UserContentAddress("test-uc/8x4"), "other", out);
  EXPECT_EQ(dialog->Press(kButtonCreate, kShiftCtrl), 0);
  const std::vector<hh::BoxRecord> boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
  EXPECT_EQ(boxes[0].text, kAlreadyRunning);
  EXPECT_EQ(boxes[0].style, kBoxWarning);
  EXPECT_FALSE(fs::exists(out / "other.hdr")) << "a refused press tests no name";

  host->ClearBoxes();
  ReleaseWorker();
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(host->Boxes().back().text, kReportPrefix + file.string());
  EXPECT_EQ(HdrSize(file), "3072x1536");
  EXPECT_EQ(CountRequests(service->Requests(), false), 18u) << "only the first capture's tiles";
}

// Closing the dialog does not stop the capture; its report waits for the dialog to open again.
TEST_F(FaultTest, ReportOfACaptureWhoseDialogWasClosedComesAfterReopening) {
  HoldWorkerAt("Initiated asynchronous HTTP download");
  const fs::path file = out / "pano.hdr";
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  host->ClearBoxes();
  dialog->Close();
  ASSERT_EQ(host->FindDialog(kMainCommand), nullptr);

  ReleaseWorker();
  ASSERT_TRUE(CaptureEndsAs(How::Unknown)) << "with its dialog closed, nothing reports the capture";
  for (int i = 0; i < 3; ++i) {
    host->PostCoreMessage(0, 0, 0);
    host->Pump();
  }
  EXPECT_TRUE(host->Boxes().empty()) << "reported with the dialog closed:" << Describe(host->Boxes());
  EXPECT_EQ(HdrSize(file), "3072x1536") << "the capture went on without its dialog";

  OpenDialog();
  WakeDialog();
  const std::vector<hh::BoxRecord> boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
  EXPECT_EQ(boxes[0].text, kReportPrefix + file.string());
  EXPECT_EQ(boxes[0].style, kBoxWarning);
}

// The end of a capture is the end of the module's threads: a status bar that something else of the host keeps
// busy does not turn it into a time-out. Its dialog closed, the capture shows neither box.
TEST_F(FaultTest, CaptureEndsWithItsThreadsWhileTheStatusBarStaysBusy) {
  HoldWorkerAt("Initiated asynchronous HTTP download");
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  host->ClearBoxes();
  dialog->Close();
  const GeHostTable* table = host->Table();
  host->SetStatusIdleHandler([table] { table->status_busy(); });

  ReleaseWorker();
  const ::testing::AssertionResult ended = CaptureEndsAs(How::Unknown);
  host->SetStatusIdleHandler(nullptr);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(host->StatusBarBusy()) << "the case this test is about";
  EXPECT_EQ(host->RunningThreads(), 0);
}

// Unloading the plug-in during a capture waits for the worker, which runs the module's code: Unload returns
// only once the worker ended, nothing crashes and no thread is left behind.
TEST_F(FaultTest, UnloadDuringACaptureWaitsForTheWorker) {
  // The service starts its threads in the background; counted without it, the figure is settled.
  service->Stop();
  const size_t threadsBefore = ThreadCount();
  ASSERT_TRUE(service->Start());
  setenv("ORVANTA_KIT_CONNECT_TO", service->ConnectToSpec().c_str(), 1);
  HoldWorkerAt("Initiated asynchronous HTTP download");
  Fill(UserContentAddress("test-uc/6x3"), "pano", out);
  const int64_t idleBefore = host->StatusIdleCount();
  ASSERT_EQ(PressCreate(), 1);
  ASSERT_TRUE(WaitUntilWorkerHeld());
  ASSERT_TRUE(WorkerHeld());

  // Another thread lets the worker go a moment later, as a rule once Unload has begun: an Unload that
  // did not wait would return first and leave the capture running.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReleaseWorker();
  });
  host->Unload();
  const bool endedBeforeUnloadReturned = host->StatusIdleCount() > idleBefore;
  releaser.join();

  EXPECT_TRUE(endedBeforeUnloadReturned) << "Unload returned while the worker still ran";
  EXPECT_THAT(host->Console(), ::testing::Contains("Download succesvol."));
  EXPECT_EQ(host->FindDialog(kMainCommand), nullptr);
  service->Stop();
  EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread outlived the plug-in";
}

}  // namespace
}  // namespace fault
}  // namespace orvanta_test
