#include "imagery_service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <httplib.h>
#include <openssl/evp.h>

#include "jpeg_codec.h"
#include "panorama.h"

namespace imagery {
namespace {

constexpr int kTile = 512;
constexpr int kJpegQuality = 90;
constexpr size_t kCachedTiles = 2000;
// Every open connection holds a worker for its keep-alive life, and a Hang holds one until Stop.
constexpr size_t kWorkers = 32;
// An endless user-content grid of an id without a grid of its own is drawn as if it were 8 x 4.
constexpr int kEndlessCols = 8, kEndlessRows = 4;

struct TileRequest {
  bool valid = false;
  bool userContent = false;
  std::string id;
  int zoom = 0, x = 0, y = 0;
};

bool ParseIndex(const std::string& text, int& out) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "x<k>-y<l>-z4"
bool ParseUserContentTile(const std::string& seg, int& x, int& y) {
  if (seg.size() < 8 || seg[0] != 'x') return false;
  const size_t dashY = seg.find("-y");
  if (dashY == std::string::npos) return false;
  const size_t dashZ = seg.find('-', dashY + 2);
  if (dashZ == std::string::npos || seg.compare(dashZ, std::string::npos, "-z4") != 0) return false;
  return ParseIndex(seg.substr(1, dashY - 1), x) && ParseIndex(seg.substr(dashY + 2, dashZ - dashY - 2), y);
}

TileRequest Parse(const httplib::Request& req) {
  TileRequest t;
  const std::string& path = req.path;
  if (path == "/cbk") {
    if (req.get_param_value("output") != "tile") return t;
    t.id = req.get_param_value("panoid");
    if (t.id.empty() || !ParseIndex(req.get_param_value("zoom"), t.zoom) || !ParseIndex(req.get_param_value("x"), t.x) ||
        !ParseIndex(req.get_param_value("y"), t.y))
      return t;
    t.valid = true;
    return t;
  }
  // /<id>/x<k>-y<l>-z4/p, where the id itself may hold slashes.
  if (path.size() < 4 || path[0] != '/' || path.compare(path.size() - 2, 2, "/p") != 0) return t;
  const std::string rest = path.substr(0, path.size() - 2);
  const size_t slash = rest.rfind('/');
  if (slash == std::string::npos || slash < 2) return t;
  if (!ParseUserContentTile(rest.substr(slash + 1), t.x, t.y)) return t;
  t.id = rest.substr(1, slash - 1);
  t.userContent = true;
  t.zoom = 0;
  t.valid = true;
  return t;
}

bool GridOf(const CatalogueEntry& e, int zoom, int& cols, int& rows) {
  if (e.userContent) {
    cols = e.ucCols;
    rows = e.ucRows;
    return zoom == 0;
  }
  if (zoom == 5) {
    cols = e.z5Cols;
    rows = e.z5Rows;
  } else if (zoom == 4) {
    cols = e.z4Cols;
    rows = e.z4Rows;
  } else {
    return false;
  }
  return cols > 0 && rows > 0;
}

std::shared_ptr<const panorama::Scene> SceneFor(const std::string& id) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const panorama::Scene>> scenes;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = scenes[id];
  if (!slot) slot = std::make_shared<const panorama::Scene>(id);
  return slot;
}

void RenderOnGrid(const std::string& id, int cols, int rows, int x, int y, std::vector<uint8_t>& rgb) {
  rgb.resize(static_cast<size_t>(kTile) * kTile * 3);
  const double du = 1.0 / (static_cast<double>(cols) * kTile), dv = 1.0 / (static_cast<double>(rows) * kTile);
  SceneFor(id)->RenderSrgb((x * kTile + 0.5) * du, (y * kTile + 0.5) * dv, du, dv, kTile, kTile, rgb.data());
  const std::array<uint8_t, 3> marker = TileMarkerColour(x, y);
  for (int py = 8; py < 24; ++py)
    for (int px = 8; px < 24; ++px)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(py) * kTile + px) * 3 + c] = marker[c];
}

using Jpeg = std::shared_ptr<const std::string>;

// Where a tile is kept on disk below the tile folder. The id is escaped to one plain file-name part; the grid
// is part of the key because an endless grid draws an id on a grid of its own. The path below the folder is
// the tile's key, which its entry's checksum covers.
std::string TileKey(const std::string& id, int zoom, int cols, int rows, int x, int y) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const unsigned char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  return "r" + std::to_string(panorama::kRendererVersion) + "-q" + std::to_string(kJpegQuality) + "-checked/" +
         name + "/z" + std::to_string(zoom) + "-" + std::to_string(cols) + "x" + std::to_string(rows) + "/" +
         std::to_string(x) + "-" + std::to_string(y) + ".jpg";
}

// An entry is the JPEG followed by this line: a damaged entry, or one that is another tile's, fails its check.
constexpr char kEntryMark[] = "\nORVANTA-TILE-SHA256 ";
constexpr size_t kEntryMarkSize = sizeof kEntryMark - 1;
constexpr size_t kTrailerSize = kEntryMarkSize + 64 + 1;  // the mark, the hex digest, a newline

std::string EntryTrailer(const std::string& key, const std::string& jpeg) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool done = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, key.data(), key.size() + 1) == 1 &&  // with its terminating 0
                    EVP_DigestUpdate(context, jpeg.data(), jpeg.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &size) == 1;
  EVP_MD_CTX_free(context);
  if (!done) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string trailer = kEntryMark;
  for (unsigned int i = 0; i < size; ++i) {
    trailer += kHex[digest[i] >> 4];
    trailer += kHex[digest[i] & 0xF];
  }
  return trailer + "\n";
}

// Entries found damaged (read and rejected) in this process.
std::atomic<int64_t> g_rejectedEntries{0};

// Entries that are no tile file and stayed where they were, by path, in this process.
std::mutex g_foreignMutex;
std::map<std::string, std::string> g_foreignEntries;

// What is at an entry's path: a sound tile, nothing, a file that fails its check, or no file at all.
struct EntryRead {
  Jpeg jpeg;          // a sound entry's JPEG
  std::string other;  // what stands in place of a file ("a folder", ...); "" for a file or nothing
};

std::string WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// The JPEG of a sound entry; null when there is none or it fails its check (then counted). Only a regular
// file is ever opened to be read, and never to wait: a FIFO or a device in its place would block the serving
// thread for good.
EntryRead ReadTileFile(const std::string& path, const std::string& key) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {nullptr, WhatItIs(st.st_mode)};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string data;
  const bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {  // swapped since the look
    ::close(fd);
    return {nullptr, looked ? WhatItIs(st.st_mode) : ""};
  }
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (data.size() > kTrailerSize) {
    std::string jpeg = data.substr(0, data.size() - kTrailerSize);
    const std::string trailer = EntryTrailer(key, jpeg);
    if (!trailer.empty() && data.compare(jpeg.size(), std::string::npos, trailer) == 0)
      return {std::make_shared<const std::string>(std::move(jpeg)), ""};
  }
  g_rejectedEntries.fetch_add(1, std::memory_order_relaxed);
  return {};
}

// Best effort: a tile that cannot be kept is rendered again next time. Written under a name of its own and
// renamed, so that a reader in another process finds the whole file or none. True when the entry is in place.
bool WriteTileFile(const std::string& path, const std::string& key, const std::string& jpeg) {
  const std::string trailer = EntryTrailer(key, jpeg);
  if (trailer.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  std::ostringstream temp;
  temp << path << "." << ::getpid() << "-" << std::this_thread::get_id() << ".tmp";
  {
    std::ofstream out(temp.str(), std::ios::binary | std::ios::trunc);
    out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temp.str(), ec);
      return false;
    }
  }
  // Over a FIFO or a link as over a file; a folder stays.
  if (std::rename(temp.str().c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temp.str(), ec);
    return false;
  }
  return true;
}

// Encoded tiles, shared by every Service in the process so repeated runs measure the client, not the encoder;
// with a tile folder also kept on disk for later processes. A tile asked for while another thread renders
// it waits for that render instead of starting its own.
class TileCache {
 public:
  Jpeg Get(const std::string& folder, const std::string& id, int zoom, int cols, int rows, int x, int y) {
    const std::string key = id + '\n' + std::to_string(zoom) + '/' + std::to_string(x) + '/' + std::to_string(y);
    std::promise<Jpeg> promise;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto it = index_.find(key);
      if (it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
      }
      auto pending = pending_.find(key);
      if (pending != pending_.end()) {
        std::shared_future<Jpeg> result = pending->second;
        lock.unlock();
        return result.get();
      }
      pending_.emplace(key, promise.get_future().share());
    }
    const std::string tileKey = TileKey(id, zoom, cols, rows, x, y);
    const std::string file = folder.empty() ? std::string() : folder + "/" + tileKey;
    const EntryRead entry = file.empty() ? EntryRead{} : ReadTileFile(file, tileKey);
    Jpeg jpeg = entry.jpeg;
    if (!jpeg) {  // none kept, a damaged entry or no file at all: rendered afresh, and the entry replaced
      std::vector<uint8_t> rgb;
      RenderOnGrid(id, cols, rows, x, y, rgb);
      jpeg = std::make_shared<const std::string>(panorama::EncodeJpeg(rgb.data(), kTile, kTile, kJpegQuality));
      const bool written = !file.empty() && !jpeg->empty() && WriteTileFile(file, tileKey, *jpeg);
      if (!written && !entry.other.empty()) {
        std::lock_guard<std::mutex> lock(g_foreignMutex);
        g_foreignEntries.emplace(file, entry.other);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      order_.emplace_front(key, jpeg);
      index_[key] = order_.begin();
      if (order_.size() > kCachedTiles) {
        index_.erase(order_.back().first);
        order_.pop_back();
      }
      pending_.erase(key);
    }
    promise.set_value(jpeg);
    return jpeg;
  }

 private:
  using Entry = std::pair<std::string, Jpeg>;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::unordered_map<std::string, std::shared_future<Jpeg>> pending_;
};

TileCache& Cache() {
  static TileCache cache;
  return cache;
}

// Renders the tiles that follow a requested one, in the order clients fetch them (column by column), on
// spare cores, so a client going tile after tile mostly finds them encoded. It stays a bounded distance
// ahead of the furthest tile asked for, so a test that fetches a few tiles does not pay for whole grids.
// Owned by one Service: Stop drops what is queued and joins the workers (at most one render each).
class Prefetcher {
 public:
  void Start(const std::string& tileFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    tileFolder_ = tileFolder;
    const size_t n = std::min<size_t>(8, std::max(2u, std::thread::hardware_concurrency()));
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      jobs_.clear();
      ahead_.clear();
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Requested(const std::string& id, int zoom, int cols, int rows, int x, int y) {
    constexpr int kAhead = 48;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || threads_.empty()) return;
      auto inserted = ahead_.emplace(id + '\n' + std::to_string(zoom), x * rows + y);
      int& queuedUpTo = inserted.first->second;
      const int target = std::min(x * rows + y + kAhead, cols * rows - 1);
      for (int next = queuedUpTo + 1; next <= target; ++next) jobs_.push_back({id, zoom, cols, rows, next / rows, next % rows});
      queuedUpTo = std::max(queuedUpTo, target);
    }
    cv_.notify_all();
  }

 private:
  struct Job {
    std::string id;
    int zoom, cols, rows, x, y;
  };

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Cache().Get(tileFolder_, job.id, job.zoom, job.cols, job.rows, job.x, job.y);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::string tileFolder_;  // set before the workers start
  std::deque<Job> jobs_;
  std::map<std::string, int> ahead_;  // per grid: last position (x * rows + y) queued
  std::vector<std::thread> threads_;
};

bool Matches(const Fault& f, const TileRequest& t) {
  return t.valid && f.panoId == t.id && (f.zoom < 0 || f.zoom == t.zoom) && (f.x < 0 || f.x == t.x) &&
         (f.y < 0 || f.y == t.y);
}

// httplib joins a connection's worker only after its keep-alive wait runs out (seconds). Shutting down the
// accepted sockets of our ports (found by their local port) ends those waits and any answer still being
// written. shutdown() does not close, so the workers still own and close their descriptors.
void ShutdownAcceptedSockets(int portA, int portB) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    if (local.ss_family != AF_INET) continue;
    const int port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    if (port != portA && port != portB) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

// Ends the exchange without a usable answer: the socket is already shut down when this runs.
void Drop(httplib::Response& res) {
  res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
}

// OpenSSL writes with write(), so a client that goes away mid-answer raises SIGPIPE. The listener's workers
// are created on this thread and inherit the mask, so the test process is never killed by one.
void Listen(httplib::Server& server) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  server.listen_after_bind();
}

}  // namespace

Fault TileFault(Fault::Kind kind, const std::string& panoId, int x, int y, int zoom) {
  Fault fault;
  fault.kind = kind;
  fault.panoId = panoId;
  fault.x = x;
  fault.y = y;
  fault.zoom = zoom;
  return fault;
}

int64_t RejectedTileFiles() { return g_rejectedEntries.load(std::memory_order_relaxed); }

std::vector<std::pair<std::string, std::string>> ForeignTileEntries() {
  std::lock_guard<std::mutex> lock(g_foreignMutex);
  return {g_foreignEntries.begin(), g_foreignEntries.end()};
}

std::array<uint8_t, 3> TileMarkerColour(int x, int y) {
  x = ((x % 27) + 27) % 27;
  y = ((y % 14) + 14) % 14;
  return {static_cast<uint8_t>(40 + 8 * x), static_cast<uint8_t>(40 + 16 * y), 200};
}

bool RenderTile(const std::string& id, int zoom, int x, int y, std::vector<uint8_t>& rgb512x512) {
  const CatalogueEntry* e = FindCatalogueEntry(id);
  int cols = 0, rows = 0;
  if (!e || !GridOf(*e, zoom, cols, rows) || x < 0 || y < 0 || x >= cols || y >= rows) return false;
  RenderOnGrid(id, cols, rows, x, y, rgb512x512);
  return true;
}

struct Service::Impl {
  std::string cert, key;
  int wantHttp = 0, wantHttps = 0;
  std::chrono::seconds keepAlive{5};
  std::string tileFolder;  // under lifeMutex; read by the serving threads only while running

  std::mutex lifeMutex;  // Start and Stop
  bool running = false;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread httpThread, httpsThread;
  int httpPort = 0, httpsPort = 0;

  mutable std::mutex mutex;  // faults, requests, observer
  std::vector<Fault> faults;
  std::vector<RequestRecord> requests;
  std::function<void(const RequestRecord&)> observer;

  Prefetcher prefetch;

  std::mutex waitMutex;  // hanging and slow answers wait here for Stop
  std::condition_variable waitCv;
  bool stopping = false;

  void Configure(httplib::Server& server, bool isHttps);
  void Handle(bool isHttps, const httplib::Request& req, httplib::Response& res);
  void Record(const RequestRecord& record);
  // False once the service is stopping; a negative delay waits for that alone.
  bool Wait(int delayMs);
  void StopServers();
};

void Service::Impl::Configure(httplib::Server& server, bool isHttps) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_tcp_nodelay(true);  // otherwise a tile's last segment can wait for a delayed ACK
  // httplib's default adds SO_REUSEPORT, which would let a second service share a fixed port unnoticed.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(keepAlive.count());
  server.Get(".*", [this, isHttps](const httplib::Request& req, httplib::Response& res) { Handle(isHttps, req, res); });
}

void Service::Impl::Record(const RequestRecord& record) {
  std::function<void(const RequestRecord&)> notify;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(record);
    notify = observer;
  }
  if (notify) notify(record);
}

bool Service::Impl::Wait(int delayMs) {
  std::unique_lock<std::mutex> lock(waitMutex);
  if (delayMs < 0) {
    waitCv.wait(lock, [this] { return stopping; });
    return false;
  }
  return !waitCv.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping; });
}

void Service::Impl::Handle(bool isHttps, const httplib::Request& req, httplib::Response& res) {
  const TileRequest t = Parse(req);
  Fault fault;
  bool faulty = false, endless = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Fault& f : faults) {
      if (f.kind == Fault::Kind::EndlessGrid) {
        endless = endless || (t.valid && t.userContent && f.panoId == t.id);
      } else if (!faulty && Matches(f, t)) {
        fault = f;
        faulty = true;
      }
    }
  }

  int cols = 0, rows = 0;
  bool exists = false;
  if (t.valid) {
    const CatalogueEntry* e = FindCatalogueEntry(t.id);
    if (e && GridOf(*e, t.zoom, cols, rows)) exists = t.x < cols && t.y < rows;
    if (exists) prefetch.Requested(t.id, t.zoom, cols, rows, t.x, t.y);
    if (endless) {
      if (!e || !e->userContent) {
        cols = kEndlessCols;
        rows = kEndlessRows;
      }
      exists = true;
    }
  }

  enum class Answer { Tile, NotFound, Status, Hang, Html, Empty, Redirect, Truncated, CloseMidBody };
  Answer answer = exists ? Answer::Tile : Answer::NotFound;
  int delayMs = 0;
  if (faulty) {
    switch (fault.kind) {
      case Fault::Kind::Status: answer = Answer::Status; break;
      case Fault::Kind::Hang: answer = Answer::Hang; break;
      case Fault::Kind::Slow: delayMs = fault.delayMs; break;
      case Fault::Kind::HtmlPage: answer = Answer::Html; break;
      case Fault::Kind::EmptyBody: answer = Answer::Empty; break;
      case Fault::Kind::Redirect: answer = Answer::Redirect; break;
      // These two cut a tile short, so a tile must be there to cut.
      case Fault::Kind::TruncatedJpeg: if (exists) answer = Answer::Truncated; break;
      case Fault::Kind::CloseMidBody: if (exists) answer = Answer::CloseMidBody; break;
      case Fault::Kind::EndlessGrid: break;
    }
  }

  int status = 200;
  switch (answer) {
    case Answer::NotFound: status = 404; break;
    case Answer::Status: status = fault.status; break;
    case Answer::Hang: status = 0; break;
    case Answer::Redirect: status = 302; break;
    default: break;
  }
  Record({isHttps, req.get_header_value("Host"), req.target, status, t.valid ? t.id : std::string()});

  if (answer == Answer::Hang) {
    Wait(-1);
    Drop(res);
    return;
  }
  if (delayMs > 0 && !Wait(delayMs)) {
    Drop(res);
    return;
  }

  std::shared_ptr<const std::string> jpeg;
  if (answer == Answer::Tile || answer == Answer::Truncated || answer == Answer::CloseMidBody)
    jpeg = Cache().Get(tileFolder, t.id, t.zoom, cols, rows, t.x, t.y);

  res.status = status;
  switch (answer) {
    case Answer::Tile:
      res.set_content(jpeg->data(), jpeg->size(), "image/jpeg");
      break;
    case Answer::NotFound:
      res.set_content("tile not found\n", "text/plain");
      break;
    case Answer::Status:
      res.set_content("fault: status " + std::to_string(status) + "\n", "text/plain");
      break;
    case Answer::Html:
      res.set_content(
          "<!DOCTYPE html>\n<html><head><title>Service notice</title></head>"
          "<body><p>This page is not an image.</p></body></html>\n",
          "text/html");
      break;
    case Answer::Empty:
      res.set_content("", "image/jpeg");
      break;
    case Answer::Redirect:
      res.set_header("Location", fault.location);
      res.set_content("redirected\n", "text/plain");
      break;
    case Answer::Truncated:
      res.set_content(jpeg->data(), jpeg->size() / 2, "image/jpeg");
      break;
    case Answer::CloseMidBody: {
      const size_t half = jpeg->size() / 2;
      res.set_content_provider(jpeg->size(), "image/jpeg", [jpeg, half](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= half) return false;  // httplib drops the connection when the provider gives up
        sink.write(jpeg->data() + offset, half - offset);
        return true;
      });
      break;
    }
    case Answer::Hang:
      break;
  }
}

void Service::Impl::StopServers() {
  prefetch.Stop();
  if (http) http->stop();
  if (https) https->stop();
  ShutdownAcceptedSockets(httpPort, httpsPort);
  {
    std::lock_guard<std::mutex> lock(waitMutex);
    stopping = true;
  }
  waitCv.notify_all();
  if (httpThread.joinable()) httpThread.join();
  if (httpsThread.joinable()) httpsThread.join();
  http.reset();
  https.reset();
}

Service::Service(std::string certPemPath, std::string keyPemPath) : impl_(std::make_unique<Impl>()) {
  impl_->cert = std::move(certPemPath);
  impl_->key = std::move(keyPemPath);
}

Service::~Service() { Stop(); }

void Service::SetPorts(int httpPort, int httpsPort) {
  std::lock_guard<std::mutex> lock(impl_->lifeMutex);
  impl_->wantHttp = httpPort;
  impl_->wantHttps = httpsPort;
}

void Service::SetKeepAlive(std::chrono::seconds idle) {
  std::lock_guard<std::mutex> lock(impl_->lifeMutex);
  impl_->keepAlive = idle;
}

void Service::SetTileFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(impl_->lifeMutex);
  impl_->tileFolder = folder;
}

bool Service::Start() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.lifeMutex);
  if (d.running) return false;
  {
    std::lock_guard<std::mutex> waitLock(d.waitMutex);
    d.stopping = false;
  }
  d.http = std::make_unique<httplib::Server>();
  d.https = std::make_unique<httplib::SSLServer>(d.cert.c_str(), d.key.c_str());
  if (!d.https->is_valid()) {
    d.http.reset();
    d.https.reset();
    return false;
  }
  d.Configure(*d.http, false);
  d.Configure(*d.https, true);
  d.prefetch.Start(d.tileFolder);

  auto bind = [](httplib::Server& server, int want) {
    if (want > 0) return server.bind_to_port("127.0.0.1", want) ? want : -1;
    return server.bind_to_any_port("127.0.0.1");
  };
  d.httpPort = bind(*d.http, d.wantHttp);
  d.httpsPort = d.httpPort > 0 ? bind(*d.https, d.wantHttps) : -1;

  // A bound server only lets go of its socket through stop() on a running listener, so a half-made start
  // still runs what it bound before taking it down again.
  if (d.httpPort > 0) d.httpThread = std::thread([s = d.http.get()] { Listen(*s); });
  if (d.httpsPort > 0) d.httpsThread = std::thread([s = d.https.get()] { Listen(*s); });
  // stop() is a no-op until the listener runs, so wait for that before anyone can call Stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((d.httpPort > 0 && !d.http->is_running()) || (d.httpsPort > 0 && !d.https->is_running())) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (d.httpPort <= 0 || d.httpsPort <= 0 || !d.http->is_running() || !d.https->is_running()) {
    d.StopServers();
    d.httpPort = d.httpsPort = 0;
    return false;
  }
  d.running = true;
  return true;
}

void Service::Stop() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.lifeMutex);
  if (!d.running) return;
  d.StopServers();
  d.running = false;
}

int Service::HttpPort() const { return impl_->httpPort; }
int Service::HttpsPort() const { return impl_->httpsPort; }

std::string Service::ConnectToSpec() const {
  return ":80:127.0.0.1:" + std::to_string(impl_->httpPort) + ",:443:127.0.0.1:" + std::to_string(impl_->httpsPort);
}

void Service::AddFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.push_back(fault);
}

void Service::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<RequestRecord> Service::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

void Service::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

void Service::SetRequestObserver(std::function<void(const RequestRecord&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

}  // namespace imagery
