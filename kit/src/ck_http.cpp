#include "ck_http.h"
#include "ck_http_testing.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr long kDefaultConnectTimeoutMs = 10000;
constexpr long kDefaultLowSpeedTimeS = 30;
constexpr long kMaxRedirects = 5;
constexpr const char* kProtocols = "http,https";

std::atomic<bool> g_end_before_return{false};
std::atomic<int64_t> g_sleep_calls{0};
std::atomic<int64_t> g_downloads_until_bad_alloc{0};  // 0: off

std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

// curl_global_init is not thread-safe and must run once per process, before any easy handle.
bool InitCurlOnce() {
  std::call_once(g_curl_once, [] { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return g_curl_init == CURLE_OK;
}

long EnvPositive(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return fallback;
  return value;
}

// "a:1:b:2, c:3:d:4" -> one libcurl connect-to entry each; empty pieces are skipped.
curl_slist* ParseConnectTo(const char* text) {
  curl_slist* list = nullptr;
  if (!text) return nullptr;
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string entry = all.substr(start, comma - start);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    if (first != std::string::npos) {
      curl_slist* grown = curl_slist_append(list, entry.substr(first, last - first + 1).c_str());
      if (!grown) break;
      list = grown;
    }
    start = comma + 1;
  }
  return list;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

const char kHex[] = "0123456789ABCDEF";

// Refused URLs are shown in log lines; raw control bytes there could forge or hide text.
std::string ShowSafely(const std::string& url) {
  std::string shown;
  for (unsigned char c : url) {
    if (IsControl(c)) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

bool HasSpaceOrControl(const std::string& url) {
  for (unsigned char c : url) {
    if (c == ' ' || IsControl(c)) return true;
  }
  return false;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Without an explicit scheme libcurl would guess one, so only these two prefixes pass.
bool HasHttpScheme(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// The plug-in hands UTF-8 paths; libcurl expects the URL already encoded.
std::string EncodeHighBytes(const std::string& url) {
  std::string encoded;
  for (unsigned char c : url) {
    if (c >= 0x80) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return encoded;
}

std::string HtmlEscape(const std::string& text) {
  std::string html;
  for (char c : text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

// Owned by one transfer; lives on that transfer's stack.
struct OutputFile {
  int fd = -1;
  unsigned long long written = 0;
  int write_errno = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* file = static_cast<OutputFile*>(user);
  const size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    const ssize_t n = ::write(file->fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      file->write_errno = errno;
      return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    done += static_cast<size_t>(n);
  }
  file->written += total;
  return total;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load(std::memory_order_acquire) ? 1 : 0;
}

struct Outcome {
  bool ok;
  std::string text;
};

}  // namespace

struct CkHttp::Impl {
  // Used by one transfer at a time: the caller's thread, or the worker while in_progress is true.
  CURL* easy = nullptr;
  curl_slist* connect_to = nullptr;  // must outlive easy
  std::string init_error;

  // Caller's thread only.
  bool bg_mode = false;
  std::thread worker;  // one per client, started by the first background download, ended with the client
  std::string shown;  // backs the pointer lastErrorText returns

  // A background transfer handed to the worker; guarded by mu.
  struct Job {
    std::string url;
    int fd;
    std::string path;
  };
  std::optional<Job> job;
  bool stopping = false;
  std::condition_variable wake;

  // Shared with the worker. last_text and the fall of in_progress change together under mu, so a
  // caller that sees in_progress false also sees that transfer's text and result.
  std::atomic<bool> abort{false};
  std::atomic<bool> in_progress{false};
  std::atomic<bool> bg_success{false};
  // The caller's own view: set when it last saw a transfer running. A transfer that ends between that
  // query and the next sleep ends the sleep at once, so no poll waits past the end of a transfer.
  bool caller_saw_running = false;
  std::mutex mu;
  std::condition_variable ended;
  std::string last_text;

  Impl() {
    if (!InitCurlOnce()) {
      init_error = "the HTTP library could not be initialised";
      return;
    }
    easy = curl_easy_init();
    if (!easy) {
      init_error = "the HTTP library could not be initialised";
      return;
    }
    connect_to = ParseConnectTo(std::getenv("ORVANTA_KIT_CONNECT_TO"));
    const char* ca_file = std::getenv("ORVANTA_KIT_CA_FILE");
    const long connect_ms = EnvPositive("ORVANTA_KIT_CONNECT_TIMEOUT_MS", kDefaultConnectTimeoutMs);
    const long low_speed_s = EnvPositive("ORVANTA_KIT_LOW_SPEED_TIME_S", kDefaultLowSpeedTimeS);

    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      if (curl_easy_setopt(easy, option, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, low_speed_s);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&abort));
    if (ca_file && *ca_file) set(CURLOPT_CAINFO, ca_file);
    if (connect_to) set(CURLOPT_CONNECT_TO, connect_to);
    if (!ok) {
      // A handle that lacks a protocol or TLS restriction must not be used at all.
      curl_easy_cleanup(easy);
      easy = nullptr;
      init_error = "the HTTP library refused a required setting";
    }
  }

  ~Impl() {
    abort.store(true, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
      if (job) {  // handed over but not begun: nothing will write it
        ::close(job->fd);
        (void)::truncate(job->path.c_str(), 0);
        job.reset();
      }
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(connect_to);
  }

  void Publish(std::string text) {
    std::lock_guard<std::mutex> lock(mu);
    last_text = std::move(text);
  }

  // Takes ownership of fd; closes it, and leaves the file empty unless the download succeeded.
  Outcome Transfer(const std::string& url, int fd, const std::string& path) {
    OutputFile file;
    file.fd = fd;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&file));
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    Outcome outcome{false, "GET " + url + ": "};
    if (status >= 400) {
      // Checked before rc: FAILONERROR does not catch every error status.
      outcome.text += "HTTP " + std::to_string(status);
    } else if (rc != CURLE_OK) {
      outcome.text += curl_easy_strerror(rc);
      if (rc == CURLE_WRITE_ERROR && file.write_errno != 0) {
        outcome.text += std::string(" (") + std::strerror(file.write_errno) + ")";
      }
    } else if (status == 0) {
      outcome.text += "no HTTP status received";
    } else {
      outcome.ok = true;
      outcome.text += "HTTP " + std::to_string(status) + ", " + std::to_string(file.written) + " bytes";
    }

    if (!outcome.ok && ::ftruncate(fd, 0) != 0) {
      (void)::truncate(path.c_str(), 0);
    }
    if (::close(fd) != 0 && outcome.ok) {
      const int err = errno;
      (void)::truncate(path.c_str(), 0);
      outcome = {false, "GET " + url + ": writing " + path + " failed: " + std::strerror(err)};
    }
    return outcome;
  }

  // The client's transfer thread: one for the client's life rather than one a transfer, so a capture of
  // hundreds of tiles does not pay a thread start and join for each.
  void RunBackground() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      wake.wait(lock, [this] { return stopping || job.has_value(); });
      if (stopping) return;
      Job next = std::move(*job);
      job.reset();
      lock.unlock();
      Outcome outcome = Transfer(next.url, next.fd, next.path);
      lock.lock();
      last_text = std::move(outcome.text);
      bg_success.store(outcome.ok, std::memory_order_release);
      in_progress.store(false, std::memory_order_release);
      ended.notify_all();
    }
  }
};

CkHttp::CkHttp() : impl_(new Impl()) {}

CkHttp::~CkHttp() { delete impl_; }

bool CkHttp::Download(const char* url, const char* localPath) {
  Impl& d = *impl_;
  int64_t left = g_downloads_until_bad_alloc.load(std::memory_order_acquire);
  while (left > 0 && !g_downloads_until_bad_alloc.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  const std::string given = url ? url : "";
  if (d.in_progress.load(std::memory_order_acquire)) {
    // The running transfer may be writing localPath: leave that file alone.
    d.Publish("GET " + ShowSafely(given) + ": refused, a background transfer of this client is still running");
    return false;
  }

  auto refuse = [&](const std::string& why) {
    if (localPath && *localPath) (void)::truncate(localPath, 0);
    d.Publish("GET " + ShowSafely(given) + ": " + why);
    return false;
  };
  if (!localPath || !*localPath) return refuse("refused, no local file given");
  if (HasSpaceOrControl(given)) return refuse("refused, the URL contains a space or a control byte");
  if (!HasHttpScheme(given)) return refuse("refused, only http:// and https:// URLs are allowed");
  if (!d.easy) return refuse(d.init_error);

  const std::string target = EncodeHighBytes(given);
  const std::string path(localPath);
  const int fd = ::open(localPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    d.Publish("GET " + target + ": cannot open " + path + ": " + std::strerror(err));
    return false;
  }

  if (!d.bg_mode) {
    Outcome outcome = d.Transfer(target, fd, path);
    d.Publish(std::move(outcome.text));
    return outcome.ok;
  }

  if (!d.worker.joinable()) {
    try {
      d.worker = std::thread([&d] { d.RunBackground(); });
    } catch (const std::system_error& e) {
      ::close(fd);
      (void)::truncate(localPath, 0);
      d.Publish("GET " + target + ": could not start a thread: " + e.what());
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(d.mu);
    d.bg_success.store(false, std::memory_order_release);
    d.last_text = "GET " + target + ": in progress";
    d.in_progress.store(true, std::memory_order_release);
    d.job = Impl::Job{target, fd, path};
  }
  d.wake.notify_one();
  if (g_end_before_return.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(d.mu);
    d.ended.wait(lock, [&d] { return !d.in_progress.load(std::memory_order_acquire); });
  }
  return true;
}

void CkHttp::put_BgThreadMode(bool on) { impl_->bg_mode = on; }

bool CkHttp::get_BgTaskInProgress() {
  const bool running = impl_->in_progress.load(std::memory_order_acquire);
  impl_->caller_saw_running = running;
  return running;
}

bool CkHttp::get_BgTaskSuccess() { return impl_->bg_success.load(std::memory_order_acquire); }

void CkHttp::SleepMilliseconds(int32_t ms) {
  g_sleep_calls.fetch_add(1, std::memory_order_relaxed);
  if (ms <= 0) return;
  Impl& d = *impl_;
  const auto span = std::chrono::milliseconds(ms);
  const bool sawRunning = d.caller_saw_running;
  d.caller_saw_running = false;
  std::unique_lock<std::mutex> lock(d.mu);
  if (d.in_progress.load(std::memory_order_acquire)) {
    d.ended.wait_for(lock, span, [&d] { return !d.in_progress.load(std::memory_order_acquire); });
    return;
  }
  if (sawRunning) return;  // it ended since the caller last looked
  lock.unlock();
  std::this_thread::sleep_for(span);
}

const char* CkHttp::lastErrorText() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    d.shown = d.last_text;
  }
  return d.shown.c_str();
}

bool CkHttp::get_LastErrorHtml(CkString& out) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    text = impl_->last_text;
  }
  out.AssignCkText(("<html><body><p>" + HtmlEscape(text) + "</p></body></html>").c_str());
  return true;
}

CkHttp* NewCkHttp() { return new CkHttp(); }

namespace ck_testing {

void EndTransfersBeforeReturn(bool on) { g_end_before_return.store(on, std::memory_order_release); }

int64_t SleepCalls() { return g_sleep_calls.load(std::memory_order_relaxed); }

void ThrowBadAllocAtDownload(int64_t nth) { g_downloads_until_bad_alloc.store(nth, std::memory_order_release); }

}  // namespace ck_testing

void FreeCkHttp(CkHttp* http) { delete http; }
