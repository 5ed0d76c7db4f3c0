// The capture worker against the local imagery service: MyThread is built in zero-filled host memory, as
// the command object holds it, given a job, and run on the host's worker thread (or downloadFile called
// directly). The saved HDR file is read back and every tile's placement marker checked.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "capture_layer.h"
#include "ck_http_testing.h"
#include "ck_string.h"
#include "imagery_service.h"
#include "orvanta_hdr.h"
#include "plugin_fixture.h"
#include "service_hosts.h"

namespace {

namespace fs = std::filesystem;
using orvanta_test::Latin1;
using orvanta_testing::HangGuard;

// A job as the create action leaves it in the worker's fields.
struct Job {
  std::string url;
  std::string pano;
  int32_t yn3e = 0;
  int32_t debug = 0;
};

Job Ordinary(const std::string& id, int32_t yn3e, int32_t debug) {
  return {"https://www.google.com/maps/@1,2,3a,75y/data=!3m4!1e1!3m2!1s" + id + "!2e0", id, yn3e, debug};
}

Job UserContent(const std::string& id, int32_t debug) {
  return {"https://www.google.com/maps/@1,2,3a,75y/data=!3m8!1e1!3m6!1s" + id + "!2e4!6s%2F%2F" +
              orvanta::kUserContentEndpoint + "%2Fx",
          id, 0, debug};
}

// One request as the service saw it, written as one line for readable comparisons.
std::string Line(bool https, const std::string& host, const std::string& target) {
  return std::string(https ? "https " : "http ") + host + target;
}

std::string TileTarget(const std::string& id, int zoom, int x, int y) {
  return "/cbk?output=tile&panoid=" + id + "&zoom=" + std::to_string(zoom) + "&x=" + std::to_string(x) +
         "&y=" + std::to_string(y);
}

std::string UserContentTarget(const std::string& id, int x, int y) {
  return "/" + id + "/x" + std::to_string(x) + "-y" + std::to_string(y) + "-z4/p";
}

// The zoom-5 test, then every tile column by column.
std::vector<std::string> OrdinaryRequests(const std::string& id, int zoom, int columns, int rows) {
  std::vector<std::string> lines = {Line(false, orvanta::kTileEndpoint, TileTarget(id, 5, 0, 0))};
  for (int k = 0; k < columns; ++k)
    for (int l = 0; l < rows; ++l) lines.push_back(Line(false, orvanta::kTileEndpoint, TileTarget(id, zoom, k, l)));
  return lines;
}

// The column probe's requests (0,0)..(columnProbes-1,0) and the row probe's (0,0)..(0,rowProbes-1) over
// HTTPS, then `tiles` tiles of the grid column by column over HTTP.
std::vector<std::string> UserContentRequests(const std::string& id, int columnProbes, int rowProbes, int rows,
                                             int tiles) {
  const std::string host = orvanta::kUserContentEndpoint;
  std::vector<std::string> lines;
  for (int x = 0; x < columnProbes; ++x) lines.push_back(Line(true, host, UserContentTarget(id, x, 0)));
  for (int y = 0; y < rowProbes; ++y) lines.push_back(Line(true, host, UserContentTarget(id, 0, y)));
  for (int t = 0; t < tiles; ++t) lines.push_back(Line(false, host, UserContentTarget(id, t / rows, t % rows)));
  return lines;
}

// An HDR file read back as linear floats.
struct HdrImage {
  explicit HdrImage(const fs::path& path) {
    pixels = stbi_loadf(path.string().c_str(), &width, &height, &channels, 3);
  }
  ~HdrImage() { stbi_image_free(pixels); }
  HdrImage(const HdrImage&) = delete;
  HdrImage& operator=(const HdrImage&) = delete;

  // The mean colour of the inner 12 x 12 pixels of tile (x, y)'s marker square, back in 8-bit sRGB.
  std::array<int, 3> Marker(int x, int y) const {
    std::array<int, 3> colour{};
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int py = 10; py < 22; ++py)
        for (int px = 10; px < 22; ++px) {
          const size_t at = (static_cast<size_t>(y * 512 + py) * static_cast<size_t>(width) +
                             static_cast<size_t>(x * 512 + px)) * 3 + static_cast<size_t>(c);
          sum += pixels[at];
        }
      const double linear = sum / 144.0;
      const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
      colour[c] = static_cast<int>(std::lround(std::clamp(srgb, 0.0, 1.0) * 255.0));
    }
    return colour;
  }

  int width = 0, height = 0, channels = 0;
  float* pixels = nullptr;
};

// Every tile of a columns x rows panorama carries its own marker, so each sits at its place.
void ExpectTilesInPlace(const fs::path& path, int columns, int rows) {
  HdrImage image(path);
  ASSERT_NE(image.pixels, nullptr) << stbi_failure_reason();
  ASSERT_EQ(image.width, columns * 512);
  ASSERT_EQ(image.height, rows * 512);
  int wrong = 0;
  for (int x = 0; x < columns; ++x)
    for (int y = 0; y < rows; ++y) {
      const std::array<uint8_t, 3> want = imagery::TileMarkerColour(x, y);
      const std::array<int, 3> got = image.Marker(x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - want[c]) <= 8 || ++wrong > 5) continue;
        ADD_FAILURE() << "tile (" << x << ", " << y << ") channel " << c << ": " << got[c] << ", want "
                      << int(want[c]);
      }
    }
  EXPECT_EQ(wrong, 0);
}

class CaptureWorkerTest : public orvanta_test::CaptureTest {
 protected:
  CaptureWorkerTest() { loadAndStart = false; }

  void SetUp() override {
    CaptureTest::SetUp();
    if (HasFatalFailure()) return;
    // The main dialog makes the working folder whenever it opens; here nobody opens it.
    fs::create_directories(work / "user" / WORK_FOLDER_NAME);
    ASSERT_TRUE(layer.Load(*host));
    void* memory = GeMemAllocTagged(sizeof(MyThread), __FILE__, __LINE__);
    ASSERT_NE(memory, nullptr);
    th = new (memory) MyThread;
  }

  void TearDown() override {
    DestroyWorker();
    layer.Unload();
    CaptureTest::TearDown();
  }

  // As the command object's deleter does; the destructor waits for a capture still running.
  void DestroyWorker() {
    if (th == nullptr) return;
    th->~MyThread();
    GeMemFree(th);
    th = nullptr;
  }

  void Give(const Job& job, const fs::path& output) {
    SetText(th->url, job.url.c_str(), -1, GE_ENCODING_LATIN1);
    SetText(th->pano, job.pano.c_str(), -1, GE_ENCODING_LATIN1);
    th->YN3e.store(job.yn3e);
    th->debug.store(job.debug);
    th->hdrFile = PathFromText(output.string().c_str());
  }

  // Starts the worker as the create action does and pumps the GUI queue until `running` reads 0. What
  // `successDownloaded` and `percentDone` read at that moment is kept: whoever sees running at 0 must see
  // the capture's outcome; and `running` as the status bar is cleared. The create action zeroes the
  // progress before the start; `zeroProgress` false leaves that to the worker.
  void Run(bool zeroProgress = true) {
    if (zeroProgress) th->percentDone.store(0.0);
    runningAtIdle = -1;
    host->SetStatusIdleHandler([this] { runningAtIdle = th->running.load(); });
    th->running.store(1);
    ASSERT_TRUE(StartThread(*th, THREAD_MODE_ASYNC, 0));
    const bool ended = host->PumpUntil(
        [&] {
          if (th->running.load() != 0) return false;
          successSeen = th->successDownloaded.load();
          percentSeen = th->percentDone.load();
          return true;
        },
        HangGuard());
    ASSERT_TRUE(ended) << "the capture did not end";
    th->Wait();
    host->SetStatusIdleHandler(nullptr);
    EXPECT_EQ(runningAtIdle.load(), 0) << "running is cleared before the status bar";
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    for (const imagery::RequestRecord& r : service->Requests()) lines.push_back(Line(r.https, r.host, r.target));
    return lines;
  }

  void ExpectRequests(const std::vector<std::string>& expected) const {
    const std::vector<std::string> got = Requests();
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
      if (got[i] != expected[i]) {
        ADD_FAILURE() << "request " << i << ": " << got[i] << "\n  expected " << expected[i];
        return;
      }
    EXPECT_EQ(got.size(), expected.size()) << (got.size() > expected.size() ? "extra: " + got[expected.size()]
                                                                             : "missing: " + expected[got.size()]);
  }

  fs::path Output(const char* name) const { return work / "out" / name; }

  orvanta_test::StaticLayer layer;
  MyThread* th = nullptr;
  int32_t successSeen = -1;
  double percentSeen = -1;
  std::atomic<int32_t> runningAtIdle{-1};
};

// Console lines of one tile of a capture with diagnostics on; the kit's text after "Success ..." varies.
void ExpectTileLines(const std::vector<std::string>& console, size_t& at, bool userContent,
                     const std::string& address, double percent) {
  const std::string where = " (tile " + address + ")";
  ASSERT_LE(at + 6, console.size()) << "console ends early" << where;
  EXPECT_EQ(console[at++], (userContent ? "url user content: " : "url pano: ") + address) << where;
  EXPECT_EQ(console[at++], "url: >" + address + "<") << where;
  EXPECT_EQ(console[at++], "Initiated asynchronous HTTP download...\n") << where;
  EXPECT_EQ(console[at++], "Background task completed successfully.\n") << where;
  EXPECT_EQ(console[at++].rfind("Success get_BgTaskSuccess. Http.lastErrorText(): ", 0), 0u) << where;
  const std::string progress = console[at++];
  ASSERT_EQ(progress.rfind("PercentDone: ", 0), 0u) << progress << where;
  EXPECT_NEAR(std::stod(progress.substr(13)), percent, 1e-9) << where;
}

struct SuccessCase {
  const char* name;                    // the case's name in test names
  Job job;
  bool userContent;
  int columns, rows;
  int zoom;                            // ordinary tiles
  int columnProbes, rowProbes;         // user content
  std::vector<std::string> opening;    // console lines before the tile loop, with diagnostics on
  const char* userFolder = "user";     // the host's folder of kind 8, under the test's folder (UTF-8)
};

std::string TileHost() { return std::string("http://") + orvanta::kTileEndpoint; }

std::vector<SuccessCase> SuccessCases() {
  const std::string tiles = TileHost();
  return {
      {"Ordinary26x13DiagnosticsOff", Ordinary("test-ordinary", 0, 0), false, 26, 13, 5, 0, 0, {}},
      {"NoZoom5Tile16x8AtZoom4", Ordinary("test-zoom4only", 0, 1), false, 16, 8, 4, 0, 0,
       {"Start downloadFile", "Zoomlevel url pano: " + tiles + TileTarget("test-zoom4only", 5, 0, 0),
        "Fout bij zoomlevel 5. ", "x,y: 16 - 8"}},
      {"YN3e18x9AtZoom5", Ordinary("test-ordinary", 1, 1), false, 18, 9, 5, 0, 0,
       {"Start downloadFile", "Zoomlevel url pano: " + tiles + TileTarget("test-ordinary", 5, 0, 0),
        "Zoomlevel 5 ok.", "YN3e = True.", "x,y: 18 - 9"}},
      {"UserContentProbedTo6x3", UserContent("test-uc/6x3", 1), true, 6, 3, 0, 7, 4,
       {"Start downloadFile",
        std::string("url user content (tile 0,0): https://") + orvanta::kUserContentEndpoint +
            UserContentTarget("test-uc/6x3", 0, 0),
        "userContent nrTilesX, nrTilesY: 6 - 3", "x,y: 6 - 3"}},
      // The kit writes each tile under the path it was given as UTF-8; the tile is read back from there.
      {"UserContentInANonAsciiFolder", UserContent("test-uc/6x3", 0), true, 6, 3, 0, 7, 4, {},
       "Benutzer-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC"},
  };
}

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

class SuccessfulCaptureTest : public CaptureWorkerTest, public ::testing::WithParamInterface<SuccessCase> {};

// Whole captures that succeed: the grid each kind of panorama gets, the requests in order, the file, the
// job fields' hand-over and the console with diagnostics off (nothing at all) and on.
TEST_P(SuccessfulCaptureTest, GridRequestsFileHandOverAndConsole) {
  const SuccessCase& c = GetParam();
  const std::string tiles = TileHost();
  const int64_t redrawsBefore = host->RedrawRequests();
  // Sampled on the worker thread as the lines are printed: the last tile leaves 95, the success 100,
  // and successDownloaded follows both.
  std::mutex sampleMutex;
  std::vector<double> percentAtLine;
  double percentAtSuccess = -1;
  int32_t flagAtSuccess = -1;
  host->SetConsoleEcho([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(sampleMutex);
    if (line.rfind("PercentDone: ", 0) == 0) percentAtLine.push_back(th->percentDone.load());
    if (line == "Download succesvol.") {
      percentAtSuccess = th->percentDone.load();
      flagAtSuccess = th->successDownloaded.load();
    }
  });
  const fs::path userFolder = work / c.userFolder;
  fs::create_directories(userFolder / WORK_FOLDER_NAME);
  host->SetHostFolder(8, userFolder.string());
  const fs::path output = Output("capture.hdr");
  Give(c.job, output);
  Run();
  host->SetConsoleEcho(nullptr);
  if (HasFatalFailure()) return;

  EXPECT_EQ(successSeen, 1);
  EXPECT_EQ(percentSeen, 100.0);
  EXPECT_EQ(th->nrTilesX.load(), c.columns);
  EXPECT_EQ(th->nrTilesY.load(), c.rows);
  EXPECT_EQ(th->userContent.load(), c.userContent ? 1 : 0);
  EXPECT_TRUE(host->Boxes().empty());
  const int tileCount = c.columns * c.rows;
  EXPECT_EQ(host->RedrawRequests() - redrawsBefore, tileCount + 1) << "one per tile and one at the end";
  ExpectRequests(c.userContent
                     ? UserContentRequests(c.job.pano, c.columnProbes, c.rowProbes, c.rows, tileCount)
                     : OrdinaryRequests(c.job.pano, c.zoom, c.columns, c.rows));
  ExpectTilesInPlace(output, c.columns, c.rows);

  const std::vector<std::string> console = host->Console();
  if (c.job.debug == 0) {
    EXPECT_TRUE(console.empty()) << console.front();
  } else {
    ASSERT_GE(console.size(), c.opening.size());
    size_t at = 0;
    for (const std::string& line : c.opening) EXPECT_EQ(console[at++], line);
    for (int k = 0; k < c.columns; ++k)
      for (int l = 0; l < c.rows; ++l) {
        const std::string address =
            c.userContent ? std::string("http://") + orvanta::kUserContentEndpoint +
                                UserContentTarget(c.job.pano, k, l)
                          : tiles + TileTarget(c.job.pano, c.zoom, k, l);
        ExpectTileLines(console, at, c.userContent, address, 95.0 * (k + 1) / c.columns);
        if (HasFatalFailure()) return;
      }
    ASSERT_EQ(console.size(), at + 1);
    EXPECT_EQ(console[at], "Download succesvol.");
    std::lock_guard<std::mutex> lock(sampleMutex);
    ASSERT_FALSE(percentAtLine.empty());
    EXPECT_EQ(percentAtLine.back(), 95.0);
    EXPECT_EQ(percentAtSuccess, 100.0);
    EXPECT_EQ(flagAtSuccess, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(CaptureWorker, SuccessfulCaptureTest, ::testing::ValuesIn(SuccessCases()),
                         [](const ::testing::TestParamInfo<SuccessCase>& param) { return param.param.name; });

struct FailureCase {
  const char* name;
  Job job;
  std::vector<imagery::Fault> faults;
  bool outputFolder;                  // false: the output folder is missing, so the save fails
  int columns;                        // of the grid, for the progress
  int columnsDone;                    // columns with at least one tile copied
  std::vector<std::string> lines;     // exact console lines; "*" at the end of one matches any rest
  bool workingFolder = true;          // false: removed, so the kit cannot even start a transfer
  int64_t busyCalls = -1;             // calls of the busy indicator, where they do not depend on timing
  int64_t tilesCopied = 0;            // one update request each, and none for the failure
};

imagery::Fault StatusAt(const std::string& id, int zoom, int x, int y, int status) {
  imagery::Fault fault = imagery::TileFault(imagery::Fault::Kind::Status, id, x, y, zoom);
  fault.status = status;
  return fault;
}

// Captures that fail: the worker answers with its failure box, leaves the progress of the last tile copied,
// asks for no update beyond the tiles', never sets successDownloaded and saves nothing. Tiles the probes never ask for carry the faults.
TEST_F(CaptureWorkerTest, FailedCaptures) {
  using Kind = imagery::Fault::Kind;
  const std::string uc = std::string("http://") + orvanta::kUserContentEndpoint;
  const std::string lost = (work / "missing" / "capture.hdr").string();
  const fs::path workPath = work / "user" / WORK_FOLDER_NAME;
  const std::string notStarted = "GET " + uc + UserContentTarget("test-uc/6x3", 0, 0) + ": cannot open " +
                                 (workPath / TEMP_TILE_NAME).string() + ": No such file or directory";
  const std::vector<FailureCase> cases = {
      {"service answers 404 for tile (3, 5)", Ordinary("test-ordinary", 0, 0),
       {StatusAt("test-ordinary", 5, 3, 5, 404)}, true, 26, 4, {}, true, -1, 3 * 13 + 5},
      {"output folder missing: the save fails", UserContent("test-uc/6x3", 0), {}, false, 6, 6,
       {"Error saving HDR file: " + lost}, true, -1, 6 * 3},
      {"truncated JPEG at tile (2, 1)", UserContent("test-uc/6x3", 1),
       {imagery::TileFault(Kind::TruncatedJpeg, "test-uc/6x3", 2, 1, 0)}, true, 6, 3,
       {"Error loading tile: " + uc + UserContentTarget("test-uc/6x3", 2, 1), "Download NIET succesvol."}, true,
       -1, 2 * 3 + 1},
      {"a web page instead of tile (1, 2)", UserContent("test-uc/6x3", 0),
       {imagery::TileFault(Kind::HtmlPage, "test-uc/6x3", 1, 2, 0)}, true, 6, 2, {}, true, -1, 1 * 3 + 2},
      {"service error 500 at tile (4, 1), diagnostics on", UserContent("test-uc/6x3", 1),
       {StatusAt("test-uc/6x3", 0, 4, 1, 500)}, true, 6, 5,
       {"Download error get_BgTaskSuccess. Http.get_LastErrorHtml(): *",
        "Download error get_BgTaskSuccess. Http.lastErrorText(): *", "Download NIET succesvol."}, true, -1,
       4 * 3 + 1},
      // The probes fail too, so the grid stays 8 x 4 and tile (0, 0) is the first and last one tried. No
      // transfer is waited for: the one busy call is the worker's own at its start.
      {"working folder missing: the transfer does not start, diagnostics on", UserContent("test-uc/6x3", 1), {},
       true, 8, 0,
       {"Error download: " + notStarted, "Error downloading url: " + uc + UserContentTarget("test-uc/6x3", 0, 0),
        "Download error http.Download. Http.lastErrorText(): " + notStarted, "Download NIET succesvol."},
       false, 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    service->ClearFaults();
    for (const imagery::Fault& fault : c.faults) service->AddFault(fault);
    host->ClearConsole();
    host->ClearBoxes();
    const fs::path output = c.outputFolder ? Output("failed.hdr") : fs::path(lost);
    if (c.workingFolder) {
      fs::create_directories(workPath);
    } else {
      fs::remove_all(workPath);
    }
    const int64_t busyBefore = host->StatusBusyCount();
    const int64_t updatesBefore = host->RedrawRequests();
    std::atomic<size_t> consoleAtBox{0};
    host->SetBoxHandler([&](const std::string&, int32_t) {
      consoleAtBox = host->Console().size();
      return 1;
    });
    Give(c.job, output);
    Run(false);  // the worker itself starts from 0, not from the previous case's progress
    host->SetBoxHandler(nullptr);
    if (HasFatalFailure()) return;
    if (c.busyCalls >= 0) {
      EXPECT_EQ(host->StatusBusyCount() - busyBefore, c.busyCalls);
    }
    EXPECT_EQ(host->RedrawRequests() - updatesBefore, c.tilesCopied) << "one per tile copied, none at the end";

    EXPECT_EQ(successSeen, 0);
    EXPECT_EQ(th->running.load(), 0);
    EXPECT_DOUBLE_EQ(percentSeen, 95.0 * c.columnsDone / c.columns);
    EXPECT_FALSE(fs::exists(output)) << "nothing is saved";
    const std::vector<hh::BoxRecord> boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, orvanta_test::kPanoramaError);
    EXPECT_EQ(boxes[0].style, 48);

    // With diagnostics on, the tile lines come first; the lines that tell the failure close the console.
    const std::vector<std::string> console = host->Console();
    EXPECT_EQ(consoleAtBox.load(), console.size()) << "the box comes after the last line";
    ASSERT_GE(console.size(), c.lines.size());
    if (c.job.debug == 0) {
      EXPECT_EQ(console.size(), c.lines.size());
    }
    const size_t first = console.size() - c.lines.size();
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const std::string& want = c.lines[i];
      if (!want.empty() && want.back() == '*') {
        EXPECT_EQ(console[first + i].rfind(want.substr(0, want.size() - 1), 0), 0u) << console[first + i];
      } else {
        EXPECT_EQ(console[first + i], want);
      }
    }
  }
}

// The tile stops the loop at once: the failing request is the last one made.
TEST_F(CaptureWorkerTest, FailedTileEndsTheRequests) {
  service->AddFault(StatusAt("test-ordinary", 5, 3, 5, 404));
  Give(Ordinary("test-ordinary", 0, 0), Output("failed.hdr"));
  EXPECT_EQ(downloadFile(th), 0);
  EXPECT_DOUBLE_EQ(th->percentDone.load(), 95.0 * 4 / 26);
  std::vector<std::string> expected = OrdinaryRequests("test-ordinary", 5, 3, 13);
  for (int l = 0; l <= 5; ++l)
    expected.push_back(Line(false, orvanta::kTileEndpoint, TileTarget("test-ordinary", 5, 3, l)));
  ExpectRequests(expected);
  EXPECT_TRUE(host->Console().empty());
}

// The user-content grid's two lines, by the switch at each one's turn: the grid line needs the address line
// printed and the switch still on at its own turn. Between the two turns the test sets the switch from the
// address line's echo; with that line off no call of the worker's lies between them, so the test switches
// once the first tile is in, and neither line of the pair may come late.
TEST_F(CaptureWorkerTest, UserContentGridLinesFollowTheSwitchAtEachTurn) {
  const std::string address = std::string("url user content (tile 0,0): https://") +
                              orvanta::kUserContentEndpoint + UserContentTarget("test-uc/6x3", 0, 0);
  const std::string grid = "userContent nrTilesX, nrTilesY: 6 - 3";
  const struct {
    const char* name;
    int32_t atAddress, atGrid;
    std::vector<std::string> opening;  // the console's first lines; switched off, all of it
  } cases[] = {
      {"on, on", 1, 1, {"Start downloadFile", address, grid, "x,y: 6 - 3"}},
      {"on, off", 1, 0, {"Start downloadFile", address}},
      {"off, on", 0, 1, {}},
      {"off, off", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->ClearConsole();
    host->SetConsoleEcho([&](const std::string& line) {
      if (line.rfind("url user content (tile 0,0): ", 0) == 0) th->debug.store(c.atGrid);
    });
    Give(UserContent("test-uc/6x3", c.atAddress), Output("pair.hdr"));
    th->running.store(1);
    const int64_t updatesBefore = host->RedrawRequests();
    ASSERT_TRUE(StartThread(*th, THREAD_MODE_ASYNC, 0));
    if (c.atAddress == 0) {
      ASSERT_TRUE(host->PumpUntil([&] { return host->RedrawRequests() > updatesBefore; }, HangGuard()));
      th->debug.store(c.atGrid);
    }
    ASSERT_TRUE(host->PumpUntil([&] { return th->running.load() == 0; }, HangGuard()));
    th->Wait();
    host->SetConsoleEcho(nullptr);
    EXPECT_EQ(th->successDownloaded.exchange(0), 1);

    const std::vector<std::string> console = host->Console();
    if (c.atAddress == 0) {
      // A late switch lets some tiles' lines through, never a line of the grid's.
      for (const std::string& line : {std::string("Start downloadFile"), address, grid, std::string("x,y: 6 - 3")})
        EXPECT_EQ(std::count(console.begin(), console.end(), line), 0) << line;
    } else {
      const size_t shown = c.atGrid == 0 ? console.size() : std::min(console.size(), c.opening.size());
      EXPECT_EQ(std::vector<std::string>(console.begin(), console.begin() + static_cast<long>(shown)), c.opening);
    }
  }
}

// A transfer that has ended by the time Download returns is still polled once, and finds nothing to wait
// for: no busy call and no sleep for any tile. The kit's knob ends each transfer before Download returns.
TEST_F(CaptureWorkerTest, TransferEndedBeforeTheFirstPollGetsNoSleep) {
  Give(UserContent("test-uc/6x3", 0), Output("at-once.hdr"));
  const int64_t busyBefore = host->StatusBusyCount();
  const int64_t sleepsBefore = ck_testing::SleepCalls();
  ck_testing::EndTransfersBeforeReturn(true);
  const int32_t result = downloadFile(th);
  ck_testing::EndTransfersBeforeReturn(false);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(host->StatusBusyCount() - busyBefore, 0);
  EXPECT_EQ(ck_testing::SleepCalls() - sleepsBefore, 0);
  ExpectTilesInPlace(Output("at-once.hdr"), 6, 3);
}

// The kit's texts as host text, one character per byte: nothing for a count of 0 or less, and an empty kit
// text still prints its prefix as a line of its own.
TEST_F(CaptureWorkerTest, KitTextsAsHostText) {
  const struct {
    const char* bytes;
    int32_t count;
    const char* utf8;
  } cases[] = {
      {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"abc", 0, ""}, {"abc", -1, ""}, {"", 0, ""},
      {"\xE9t\xE9", 3, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    CkString kit;
    kit.AssignCkText(c.bytes);
    GeString text = Latin1("stale");
    FromCkString(text, kit, c.count);
    EXPECT_EQ(ToUtf8(text), c.utf8) << "\"" << c.bytes << "\", " << c.count;
  }
  CkString empty;
  CkString latin1;
  latin1.AssignCkText("\xE9t\xE9");
  PrintCkString(Latin1("Empty: "), empty);
  PrintCkString(Latin1("Bytes: "), latin1);
  EXPECT_EQ(host->Console(), (std::vector<std::string>{"Empty: ", "Bytes: \xC3\xA9t\xC3\xA9"}));
}

// The grid of an ordinary panorama after the zoom-5 test, read from the job fields of a capture that a
// missing tile (0, 1) ends early. Only a YN3e of exactly 1 makes the smaller grid, and only at zoom 5.
TEST_F(CaptureWorkerTest, ZoomTestGridAndYN3e) {
  const struct {
    const char* what;
    const char* id;
    int32_t yn3e;
    int columns, rows, zoom;
  } cases[] = {
      {"zoom 5, YN3e 2 counts as not set", "test-ordinary", 2, 26, 13, 5},
      {"zoom 5, YN3e -1 counts as not set", "test-ordinary", -1, 26, 13, 5},
      {"no zoom-5 tile, YN3e 1", "test-zoom4only", 1, 16, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service->ClearFaults();
    service->ClearRequests();
    service->AddFault(StatusAt(c.id, c.zoom, 0, 1, 404));
    Give(Ordinary(c.id, c.yn3e, 0), Output("zoom.hdr"));
    EXPECT_EQ(downloadFile(th), 0);
    EXPECT_EQ(th->nrTilesX.load(), c.columns);
    EXPECT_EQ(th->nrTilesY.load(), c.rows);
    ExpectRequests(OrdinaryRequests(c.id, c.zoom, 1, 2));
  }
}

struct ProbeCase {
  const char* name;
  std::vector<imagery::Fault> faults;
  int columns, rows;
  int columnProbes, rowProbes, tiles;
};

// The user-content probes: a grid whose first tile never answers keeps 8 x 4, and a service that answers
// every tile is probed no further than 32 columns and 16 rows. Both captures then fail at a tile, which
// keeps them short.
TEST_F(CaptureWorkerTest, UserContentProbeLimits) {
  using Kind = imagery::Fault::Kind;
  const imagery::Fault endless = imagery::TileFault(Kind::EndlessGrid, "test-uc/6x3", -1, -1);
  const std::vector<ProbeCase> cases = {
      {"tile (0, 0) missing both times", {StatusAt("test-uc/6x3", -1, 0, 0, 404)}, 8, 4, 1, 1, 1},
      {"endless grid", {endless, StatusAt("test-uc/6x3", 0, 1, 1, 404)}, 32, 16, 32, 16, 16 + 2},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    service->ClearFaults();
    service->ClearRequests();
    for (const imagery::Fault& fault : c.faults) service->AddFault(fault);
    Give(UserContent("test-uc/6x3", 0), Output("probe.hdr"));
    EXPECT_EQ(downloadFile(th), 0);
    EXPECT_EQ(th->userContent.load(), 1);
    EXPECT_EQ(th->nrTilesX.load(), c.columns);
    EXPECT_EQ(th->nrTilesY.load(), c.rows);
    ExpectRequests(UserContentRequests("test-uc/6x3", c.columnProbes, c.rowProbes, c.rows, c.tiles));
  }
}

// A capture whose body throws, here a failed allocation inside the kit, ends as a failed capture ends: the
// failure box from the worker, running cleared before the status bar, no success and no file. Its thread
// has ended either way, so the test waits for that and then looks.
TEST_F(CaptureWorkerTest, ThrowInTheBodyEndsAsAFailedCapture) {
  const struct {
    const char* name;
    Job job;
    int64_t throwingDownload;  // counted from the capture's first request, probes included
    double percent;            // the progress last published
  } cases[] = {
      {"at the zoom-5 test", Ordinary("test-ordinary", 0, 1), 1, 0.0},
      // 7 column and 4 row probes, then tiles (0, 0) to (1, 0) copied: the throw comes at tile (1, 1).
      {"at the fifth tile", UserContent("test-uc/6x3", 1), 7 + 4 + 5, 95.0 * 2 / 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->ClearConsole();
    host->ClearBoxes();
    const int64_t idleBefore = host->StatusIdleCount();
    runningAtIdle = -1;
    host->SetStatusIdleHandler([this] { runningAtIdle = th->running.load(); });
    const fs::path output = Output("thrown.hdr");
    Give(c.job, output);
    th->percentDone.store(0.0);
    th->running.store(1);
    ck_testing::ThrowBadAllocAtDownload(c.throwingDownload);
    ASSERT_TRUE(StartThread(*th, THREAD_MODE_ASYNC, 0));
    const bool ended = host->PumpUntil([&] { return host->RunningThreads() == 0; }, HangGuard());
    ck_testing::ThrowBadAllocAtDownload(0);
    host->SetStatusIdleHandler(nullptr);
    ASSERT_TRUE(ended) << "the worker's thread did not end";

    EXPECT_EQ(th->running.load(), 0);
    EXPECT_EQ(th->successDownloaded.load(), 0);
    EXPECT_DOUBLE_EQ(th->percentDone.load(), c.percent);
    EXPECT_EQ(host->StatusIdleCount() - idleBefore, 1);
    EXPECT_FALSE(host->StatusBarBusy());
    EXPECT_EQ(runningAtIdle.load(), 0) << "running is cleared before the status bar";
    const std::vector<hh::BoxRecord> boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, orvanta_test::kPanoramaError);
    EXPECT_EQ(boxes[0].style, 48);
    EXPECT_TRUE(boxes[0].fromModuleThread);
    const std::vector<std::string> console = host->Console();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "Download NIET succesvol.");
    EXPECT_FALSE(fs::exists(output)) << "nothing is saved";
  }
}

// Destroying the worker while its capture runs waits for the capture, which still finishes with the job it
// was given.
TEST_F(CaptureWorkerTest, DestructorWaitsForTheRunningCapture) {
  imagery::Fault slow = imagery::TileFault(imagery::Fault::Kind::Slow, "test-uc/6x3", 5, 2, 0);
  slow.delayMs = 300;
  service->AddFault(slow);
  const fs::path output = Output("late.hdr");
  Give(UserContent("test-uc/6x3", 0), output);
  th->running.store(1);
  ASSERT_TRUE(StartThread(*th, THREAD_MODE_ASYNC, 0));
  DestroyWorker();
  EXPECT_TRUE(host->Boxes().empty());
  ExpectTilesInPlace(output, 6, 3);
}

}  // namespace
