// bench_capture: a capture of the ordinary 26 x 13 test panorama made through the module as a user makes it,
// beside the limit of the same work done plainly, and the ratios of the two.
//
//   capture: the headless host loads the plug-in folder, the main dialog gets an address, a name and an output
//            folder, "CREATE HDR FILE" is pressed and the GUI queue is pumped until the report box shows
//            (the plug-in driver does all of that as a person would).
//            Wall time from the press to the box, and the process's peak RSS.
//   limit:   the same 339 requests (the zoom-5 test tile, then every tile, columns outer) on one libcurl easy
//            handle, each tile decoded from memory and copied into a 13312 x 6656 bitmap, then the RGBE save.
//
// Usage: bench_capture                  starts the imagery service, warms its tile cache with one untimed pass,
//                                       runs each phase in a child process of its own (so neither sees the
//                                       other's memory) and prints both phases and the ratios
//        bench_capture --phase capture|limit
//                                       one phase against the service that ORVANTA_KIT_CONNECT_TO names (the
//                                       parent sets it, with ORVANTA_KIT_CA_FILE, for its children)
// Scratch files go to a fresh folder under $TMPDIR (or /tmp) and are removed at the end.
#include <setjmp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
// After <cstdio>: jpeglib.h uses FILE without including stdio itself.
#include <curl/curl.h>
#include <jpeglib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "headless_host.h"
#include "host_imaging.h"
#include "imagery_service.h"
#include "orvanta_testing/temp_folder.h"
#include "plugin_driver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress =
    "https://www.google.com/maps/@0,0,3a,75y/data=!3m4!1e1!3m2!1stest-ordinary!2e0";
constexpr const char* kPanoId = "test-ordinary";
constexpr const char* kHdrName = "bench";
constexpr int kColumns = 26;
constexpr int kRows = 13;
constexpr int kTile = 512;
constexpr int kWidth = kColumns * kTile;
constexpr int kHeight = kRows * kTile;
constexpr double kBitmapBytes = static_cast<double>(kWidth) * kHeight * 3;
constexpr std::chrono::minutes kCaptureLimit{20};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// The address the module asks for tile (x, y) of the test panorama; connect-to sends it to the service.
std::string TileUrl(int zoom, int x, int y) {
  return "http://cbk0.google.com/cbk?output=tile&panoid=" + std::string(kPanoId) + "&zoom=" + std::to_string(zoom) +
         "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
}

// The capture's requests in its order: the zoom-5 test of tile (0, 0), then the tiles, columns outer.
struct Request {
  std::string url;
  int x, y;
  bool probe;
};

std::vector<Request> CaptureRequests() {
  std::vector<Request> requests{{TileUrl(5, 0, 0), 0, 0, true}};
  for (int k = 0; k < kColumns; ++k)
    for (int l = 0; l < kRows; ++l) requests.push_back({TileUrl(5, k, l), k, l, false});
  return requests;
}

// --- plain libcurl: the warm-up pass and the limit ---

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  body->insert(body->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size * count);
  return size * count;
}

// One easy handle, reused for every request so the connection stays open, as a client that knows better would.
class Fetcher {
 public:
  Fetcher() : easy_(curl_easy_init()) {
    // "host:port:connect-host:connect-port" entries, comma separated, as the kit takes them.
    if (const char* spec = std::getenv("ORVANTA_KIT_CONNECT_TO")) {
      std::string rest = spec;
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string entry = rest.substr(0, comma);
        if (!entry.empty()) connectTo_ = curl_slist_append(connectTo_, entry.c_str());
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
      }
    }
    if (easy_ == nullptr) return;
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    body_.reserve(256 * 1024);
  }
  ~Fetcher() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(connectTo_);
  }
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // The body of a 200 answer, valid until the next Get; false with `error` set otherwise.
  bool Get(const std::string& url, std::string& error) {
    body_.clear();
    if (easy_ == nullptr) {
      error = "no libcurl handle";
      return false;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(easy_);
    if (code != CURLE_OK) {
      error = url + ": " + curl_easy_strerror(code);
      return false;
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      error = url + ": status " + std::to_string(status);
      return false;
    }
    return true;
  }
  const std::vector<uint8_t>& Body() const { return body_; }

 private:
  CURL* easy_;
  curl_slist* connectTo_ = nullptr;
  std::vector<uint8_t> body_;
};

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Into `rgb` (kTile x kTile packed RGB, sized by the caller); false for anything else than such a JPEG.
bool DecodeTile(const std::vector<uint8_t>& jpeg, uint8_t* rgb) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width != kTile || info.output_height != kTile || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb + static_cast<size_t>(info.output_scanline) * kTile * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The untimed pass that fills the service's tile cache before either phase.
bool Warm(std::string& error) {
  Fetcher fetcher;
  for (const Request& r : CaptureRequests())
    if (!fetcher.Get(r.url, error)) return false;
  return true;
}

int RunLimit() {
  const orvanta_testing::TempFolder folder("bench-capture");
  const fs::path& scratch = folder.path();
  if (scratch.empty()) {
    std::perror("temporary folder");
    return 1;
  }
  std::string error;
  int status = 0;
  double fetchS = 0, decodeS = 0, copyS = 0, saveS = 0;
  const std::string output = (scratch / "limit.hdr").string();
  std::vector<uint8_t> tile(static_cast<size_t>(kTile) * kTile * 3);
  hostimg::Bitmap panorama;

  const Clock::time_point start = Clock::now();
  {
    Fetcher fetcher;
    for (const Request& r : CaptureRequests()) {
      Clock::time_point t = Clock::now();
      if (!fetcher.Get(r.url, error)) {
        status = 1;
        break;
      }
      Clock::time_point next = Clock::now();
      fetchS += Seconds(t, next);
      if (r.probe) {
        // As the capture does: the test only has to answer, then the bitmap is made.
        t = next;
        if (!panorama.Init(kWidth, kHeight)) {
          error = "no memory for the panorama";
          status = 1;
          break;
        }
        copyS += Seconds(t, Clock::now());
        continue;
      }
      t = next;
      if (!DecodeTile(fetcher.Body(), tile.data())) {
        error = r.url + ": not a " + std::to_string(kTile) + "x" + std::to_string(kTile) + " JPEG";
        status = 1;
        break;
      }
      next = Clock::now();
      decodeS += Seconds(t, next);
      t = next;
      for (int m = 0; m < kTile; ++m)
        panorama.WriteRun(r.x * kTile, r.y * kTile + m, kTile, tile.data() + static_cast<size_t>(m) * kTile * 3);
      copyS += Seconds(t, Clock::now());
    }
  }
  if (status == 0) {
    const Clock::time_point t = Clock::now();
    if (!hostimg::SaveRadianceHdr(panorama, output, error)) status = 1;
    saveS = Seconds(t, Clock::now());
  }
  const double wall = Seconds(start, Clock::now());

  if (status != 0) {
    std::fprintf(stderr, "limit failed: %s\n", error.c_str());
  } else {
    std::printf("limit: %.3f s wall, peak RSS %ld KiB\n", wall, PeakRssKib());
    std::printf("  fetch %.3f s, decode %.3f s, bitmap and copy %.3f s, save %.3f s; %.1f MB written\n", fetchS,
                decodeS, copyS, saveS, static_cast<double>(fs::file_size(output)) / 1e6);
  }
  return status;
}

// --- through the module ---

long long SteadyNs(Clock::time_point t) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

int RunCapture() {
  const orvanta_testing::TempFolder folder("bench-capture");
  const fs::path& scratch = folder.path();
  if (scratch.empty()) {
    std::perror("temporary folder");
    return 1;
  }
  fs::create_directories(scratch / "user");
  fs::create_directories(scratch / "out");
  int status = 1;
  {
    hh::HeadlessHost host;
    host.SetHostFolder(8, (scratch / "user").string());
    plugin_driver::Driver driver(host);
    // The report shows on the GUI thread; the time it shows is the end of the phase.
    std::mutex boxMutex;
    Clock::time_point boxAt;
    host.SetBoxHandler([&](const std::string&, int32_t) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxAt = Clock::now();
      return 1;
    });

    std::string error;
    if (!host.Load(ORVANTA_PLUGIN_DIR, error)) {
      std::fprintf(stderr, "capture: loading %s failed: %s\n", ORVANTA_PLUGIN_DIR, error.c_str());
    } else if (host.Start() != 1) {
      std::fprintf(stderr, "capture: the module did not start\n");
    } else if (driver.OpenMainDialog() == nullptr) {
      std::fprintf(stderr, "capture: the main dialog did not open\n");
    } else {
      driver.Fill(kAddress, kHdrName, (scratch / "out").string());
      const Clock::time_point start = Clock::now();
      const plugin_driver::Press press = driver.PressCreate();
      const plugin_driver::CaptureEnd end =
          press.answer != 0 ? driver.WaitForEnd(kCaptureLimit) : plugin_driver::CaptureEnd{};
      Clock::time_point reportedAt;
      {
        std::lock_guard<std::mutex> lock(boxMutex);
        reportedAt = boxAt;
      }
      const fs::path output = scratch / "out" / (std::string(kHdrName) + ".hdr");
      if (press.answer == 0) {
        std::fprintf(stderr, "capture: the press started no capture\n");
      } else if (end.how == plugin_driver::CaptureEnd::How::TimedOut) {
        std::fprintf(stderr, "capture: no report within %d minutes\n", static_cast<int>(kCaptureLimit.count()));
      } else if (end.how == plugin_driver::CaptureEnd::How::Failed) {
        std::fprintf(stderr, "capture failed: the plug-in showed its failure box\n");
      } else if (end.how == plugin_driver::CaptureEnd::How::Unknown) {
        std::fprintf(stderr, "capture: %s\n", plugin_driver::Describe(end).c_str());
      } else {
        std::error_code sizeError;
        const auto bytes = fs::file_size(output, sizeError);
        if (sizeError || bytes == 0) {
          std::fprintf(stderr, "capture: reported, but %s is missing or empty\n", output.c_str());
        } else {
          std::printf("capture: %.3f s wall, peak RSS %ld KiB\n", Seconds(start, reportedAt), PeakRssKib());
          std::printf("  %.1f MB written; steady clock at press %lld ns, at report %lld ns\n",
                      static_cast<double>(bytes) / 1e6, SteadyNs(start), SteadyNs(reportedAt));
          status = 0;
        }
      }
    }
    host.Unload();
  }
  return status;
}

// --- the parent ---

struct Figures {
  bool ok = false;
  double seconds = 0;
  long peakRssKib = 0;
  std::string output;
};

// When each request reached the service; filled on the serving threads.
struct Arrivals {
  std::mutex mutex;
  std::vector<Clock::time_point> at;

  std::vector<Clock::time_point> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Clock::time_point> taken;
    taken.swap(at);
    return taken;
  }
};

// Where the capture's wall time went, from the child's press and report and the service's arrival times
// (the steady clock is the same in every process).
void PrintCaptureTimeline(const Figures& capture, std::vector<Clock::time_point> arrivals) {
  long long pressNs = 0, reportNs = 0;
  const size_t at = capture.output.find("steady clock at press ");
  if (at == std::string::npos || arrivals.size() < 2 ||
      std::sscanf(capture.output.c_str() + at, "steady clock at press %lld ns, at report %lld ns", &pressNs,
                  &reportNs) != 2)
    return;
  std::sort(arrivals.begin(), arrivals.end());
  const Clock::time_point press{std::chrono::nanoseconds(pressNs)};
  const Clock::time_point report{std::chrono::nanoseconds(reportNs)};
  std::vector<double> gaps;
  for (size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(Seconds(arrivals[i - 1], arrivals[i]) * 1000.0);
  std::sort(gaps.begin(), gaps.end());
  std::printf("  press to first request %.3f s, first to last request %.3f s (gaps: median %.2f ms, max %.2f ms),"
              " last request to report %.3f s\n",
              Seconds(press, arrivals.front()), Seconds(arrivals.front(), arrivals.back()), gaps[gaps.size() / 2],
              gaps.back(), Seconds(arrivals.back(), report));
}

// Runs this program with `--phase name`, echoing its output, and reads the figures from its summary line.
Figures RunPhase(const std::string& name) {
  Figures figures;
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return figures;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string self = "/proc/self/exe", option = "--phase", phase = name;
  char* argv[] = {self.data(), option.data(), phase.data(), nullptr};
  std::fflush(stdout);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start the %s phase: %s\n", name.c_str(), std::strerror(spawned));
    close(fds[0]);
    return figures;
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
  }
  close(fds[0]);
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  const std::string key = name + ": ";
  const size_t at = output.find(key);
  figures.output = output;
  figures.ok = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0 && at != std::string::npos &&
               std::sscanf(output.c_str() + at + key.size(), "%lf s wall, peak RSS %ld KiB", &figures.seconds,
                           &figures.peakRssKib) == 2;
  return figures;
}

int RunBoth() {
  imagery::Service service(std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem", std::string(ORVANTA_TEST_CA_DIR) + "/key.pem");
  Arrivals arrivals;
  service.SetRequestObserver([&arrivals](const imagery::RequestRecord&) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(arrivals.mutex);
    arrivals.at.push_back(now);
  });
  if (!service.Start()) {
    std::fprintf(stderr, "the imagery service did not start (certificate in %s?)\n", ORVANTA_TEST_CA_DIR);
    return 1;
  }
  setenv("ORVANTA_KIT_CA_FILE", (std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem").c_str(), 1);
  setenv("ORVANTA_KIT_CONNECT_TO", service.ConnectToSpec().c_str(), 1);

  std::string error;
  const Clock::time_point warmStart = Clock::now();
  if (!Warm(error)) {
    std::fprintf(stderr, "warm-up failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("warm-up (untimed for the ratios): %zu requests in %.3f s\n", service.Requests().size(),
              Seconds(warmStart, Clock::now()));

  service.ClearRequests();
  arrivals.Take();
  const Figures capture = RunPhase("capture");
  std::printf("  requests served: %zu\n", service.Requests().size());
  if (capture.ok) PrintCaptureTimeline(capture, arrivals.Take());
  service.ClearRequests();
  const Figures limit = RunPhase("limit");
  std::printf("  requests served: %zu\n", service.Requests().size());
  service.Stop();
  if (!capture.ok || !limit.ok) {
    std::fprintf(stderr, "a phase failed; no ratios\n");
    return 1;
  }

  const double timeRatio = capture.seconds / limit.seconds;
  const double rssRatio = static_cast<double>(capture.peakRssKib) * 1024.0 / kBitmapBytes;
  std::printf("capture time / limit time: %.2fx (goal within 1.3x: %s)\n", timeRatio,
              timeRatio <= 1.3 ? "met" : "not met");
  std::printf("capture peak RSS / %dx%dx3 bytes (%.1f MB): %.2fx (goal within 1.5x: %s)\n", kWidth, kHeight,
              kBitmapBytes / 1e6, rssRatio, rssRatio <= 1.5 ? "met" : "not met");
  return 0;
}

void Usage() { std::fprintf(stderr, "usage: bench_capture [--phase capture|limit]\n"); }

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = 2;
  if (argc == 1) {
    status = RunBoth();
  } else if (argc == 3 && std::strcmp(argv[1], "--phase") == 0 &&
             (std::strcmp(argv[2], "capture") == 0 || std::strcmp(argv[2], "limit") == 0)) {
    if (std::getenv("ORVANTA_KIT_CONNECT_TO") == nullptr) {
      std::fprintf(stderr, "--phase needs ORVANTA_KIT_CONNECT_TO naming a running imagery service\n");
    } else {
      status = std::strcmp(argv[2], "capture") == 0 ? RunCapture() : RunLimit();
    }
  } else {
    Usage();
  }
  std::fflush(stdout);
  curl_global_cleanup();
  return status;
}
