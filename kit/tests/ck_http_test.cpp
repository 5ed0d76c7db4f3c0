/*
 * Exercises the CkHttp download client against a local cpp-httplib server on loopback, with a
 * fresh server and temporary folder for each test. TestServer records every request it answers
 * under a mutex, and its /gate route blocks until OpenGate, so tests can hold a transfer open
 * while they check background state, refusals, sleeps and aborts. Tests pre-fill the target file
 * with kOldTile, so a failure can be seen to empty it rather than leave stale bytes. Each test
 * expects lastErrorText to be one line starting with "GET " and the URL, whatever the outcome, and
 * the environment variables that steer the client are cleared before and after each test.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ck_http.h"
#include "ck_http_testing.h"
#include "orvanta_testing/files.h"
#include "orvanta_testing/hang_guard.h"
#include "orvanta_testing/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using orvanta_testing::HangGuard;
using orvanta_testing::ReadFile;
using orvanta_testing::WriteFile;

// The same certificate serves as the TLS server's certificate and, in the HTTPS test, as the CA
// file the client is told to trust.
const std::string kCert = std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem";
const std::string kKey = std::string(ORVANTA_TEST_CA_DIR) + "/key.pem";

// The body holds non-text bytes, so an exact file comparison shows the download is written byte
// for byte.
const std::string kTile = "JPEG-ish tile bytes \x01\x02\xFF end";
// Written before a download so the test can tell whether the client emptied or overwrote the file,
// or left it alone.
const std::string kOldTile = "bytes of an earlier tile that must not survive a failed download";

// A local HTTP(S) service with the routes the tests need. "/gate" holds its answer until OpenGate(),
// which Stop() also calls so that no handler outlives the fixture.
class TestServer {
 public:
  // remote_port shows whether two requests shared one TCP connection, and host shows the Host
  // header a renamed URL sent.
  struct Seen {
    std::string target;
    std::string host;
    int remote_port;
  };

  explicit TestServer(bool tls) {
    if (tls) {
      server_ = std::make_unique<httplib::SSLServer>(kCert.c_str(), kKey.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    AddRoutes();
  }
  ~TestServer() { Stop(); }

  bool Start() {
    if (!server_->is_valid()) return false;
    // Binding to port 0 lets the OS choose a free port; a result of zero or less means binding
    // failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the listen loop runs, so wait for it before anyone may stop us.
    const auto deadline = std::chrono::steady_clock::now() + HangGuard();
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return server_->is_running();
  }

  // The gate is opened first because a /gate handler blocked on changed_ would otherwise keep
  // stop() and join() from returning. The joinable check makes a second Stop, from the destructor
  // after TearDown, do nothing.
  void Stop() {
    OpenGate();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  int port() const { return port_; }

  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }

  // Returns false if count requests have not all arrived within HangGuard, so a test fails instead
  // of hanging.
  bool WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, HangGuard(), [&] { return seen_.size() >= count; });
  }

  // Returns a copy taken under the lock, because handlers may still append from the server thread.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void Record(const httplib::Request& req) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back({req.target, req.get_header_value("Host"), req.remote_port});
    }
    changed_.notify_all();
  }

  // A plain function pointer suffices because every location lambda below captures nothing. It
  // receives port_ so that absolute URLs can point back at this server.
  void Redirect(const char* path, std::string (*location)(int port)) {
    server_->Get(path, [this, location](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = 302;
      res.set_header("Location", location(port_));
    });
  }

  void AddRoutes() {
    // Matches "/tile" alone and any sub-path, such as the percent-encoded name in
    // NonAsciiBytesArePercentEncoded.
    server_->Get("/tile(/.*)?", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content(kTile, "image/jpeg");
    });
    // The digits after /status/ become the response code, with an HTML body that a failed download
    // must not keep.
    server_->Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("<html>error page</html>", "text/html");
    });
    // Record releases mu_ before this handler takes it again to wait; wait() releases it while
    // blocked, so OpenGate can get in.
    server_->Get("/gate", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      std::unique_lock<std::mutex> lock(mu_);
      changed_.wait(lock, [this] { return gate_open_; });
      res.set_content("gated", "text/plain");
    });
    // A relative location is resolved against this server, while the next three send the client to
    // ftp, to file, and back to the same path forever.
    Redirect("/redirect-http", [](int) { return std::string("/tile"); });
    Redirect("/redirect-ftp", [](int port) { return "ftp://127.0.0.1:" + std::to_string(port) + "/tile"; });
    Redirect("/redirect-file", [](int) { return std::string("file:///etc/hostname"); });
    Redirect("/redirect-loop", [](int) { return std::string("/redirect-loop"); });
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  bool gate_open_ = false;
  std::vector<Seen> seen_;
};

using Client = std::unique_ptr<CkHttp, decltype(&FreeCkHttp)>;

// The FreeCkHttp deleter means reset() or going out of scope frees the client, which
// FreeingTheClientAbortsItsTransfer relies on.
Client NewClient() { return Client(NewCkHttp(), &FreeCkHttp); }

// Covers both the client's own variables (CA file, connect-to map, connect timeout, low-speed
// time) and the usual proxy variables in both cases.
void ClearEnvironment() {
  for (const char* name : {"ORVANTA_KIT_CA_FILE", "ORVANTA_KIT_CONNECT_TO", "ORVANTA_KIT_CONNECT_TIMEOUT_MS",
                           "ORVANTA_KIT_LOW_SPEED_TIME_S", "http_proxy", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);  // proxies too: every request here must go straight to loopback
  }
}

// Polls the way the plug-in does; SleepMilliseconds returns as soon as the transfer ends.
void WaitForBackground(CkHttp& http) {
  // Each SleepMilliseconds call may return early when the transfer ends, so the loop normally
  // spins only a few times before HangGuard runs out.
  const auto deadline = std::chrono::steady_clock::now() + HangGuard();
  while (http.get_BgTaskInProgress() && std::chrono::steady_clock::now() < deadline) http.SleepMilliseconds(1000);
}

// Rejects every byte below 0x20, including line feed, and DEL. Bytes from 0x80 up pass, so only
// control characters break the line.
bool IsOneSafeLine(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

class KitHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEnvironment();
    ASSERT_TRUE(server_.Start());
    ASSERT_FALSE(dir_.path().empty());
  }

  // The server stops before the environment is cleared, so no handler is still running when the
  // next test sets variables.
  void TearDown() override {
    server_.Stop();
    ClearEnvironment();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::string File(const char* name) const { return (dir_ / name).string(); }

  TestServer server_{false};
  orvanta_testing::TempFolder dir_{"kit"};
};

TEST_F(KitHttpTest, SyncDownloadWritesTheBody) {
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  WriteFile(path, kOldTile);

  ASSERT_TRUE(http->Download(Url("/tile").c_str(), path.c_str())) << http->lastErrorText();
  EXPECT_EQ(ReadFile(path), kTile);
  // A success also leaves a one-line summary: the URL, status 200 and the body length, here
  // kTile.size().
  EXPECT_EQ(std::string(http->lastErrorText()),
            "GET " + Url("/tile") + ": HTTP 200, " + std::to_string(kTile.size()) + " bytes");
  EXPECT_FALSE(http->get_BgTaskInProgress());
}

TEST_F(KitHttpTest, ErrorStatusFailsAndEmptiesTheFile) {
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  for (int status : {400, 403, 404, 500, 503}) {
    WriteFile(path, kOldTile);
    const std::string url = Url("/status/" + std::to_string(status));
    EXPECT_FALSE(http->Download(url.c_str(), path.c_str())) << "status " << status;
    // The file must end empty rather than keep kOldTile or the server's error page. The text
    // reports the status only, with no byte count.
    EXPECT_EQ(ReadFile(path), "") << "status " << status;
    EXPECT_EQ(std::string(http->lastErrorText()), "GET " + url + ": HTTP " + std::to_string(status))
        << "status " << status;
  }
}

TEST_F(KitHttpTest, ClientReusesItsConnection) {
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  ASSERT_TRUE(http->Download(Url("/tile").c_str(), path.c_str()));
  ASSERT_TRUE(http->Download(Url("/tile").c_str(), path.c_str()));
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The same client-side port across two requests means the second download reused the first one's
  // connection.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(KitHttpTest, NonAsciiBytesArePercentEncoded) {
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  // The two bytes after "caf" are at 0x80 or above, so the request target and the reported text
  // must both carry them as %XX escapes.
  ASSERT_TRUE(http->Download(Url("/tile/caf\xC3\xA9.jpg").c_str(), path.c_str())) << http->lastErrorText();
  ASSERT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(server_.seen()[0].target, "/tile/caf%C3%A9.jpg");
  EXPECT_NE(std::string(http->lastErrorText()).find("/tile/caf%C3%A9.jpg: HTTP 200"), std::string::npos);
}

TEST_F(KitHttpTest, BackgroundTransferReportsItsResult) {
  const struct {
    const char* path;
    bool success;
    std::string body;
    std::string text_end;
  } cases[] = {
      {"/tile", true, kTile, ": HTTP 200, " + std::to_string(kTile.size()) + " bytes"},
      {"/status/404", false, "", ": HTTP 404"},
  };
  Client http = NewClient();
  http->put_BgThreadMode(true);
  const std::string path = File("tile.jpg");
  for (const auto& c : cases) {
    WriteFile(path, kOldTile);
    // In background mode Download returns true as soon as the transfer starts, even for the 404
    // case. The result is read afterwards from get_BgTaskSuccess.
    ASSERT_TRUE(http->Download(Url(c.path).c_str(), path.c_str())) << c.path << ": " << http->lastErrorText();
    WaitForBackground(*http);
    ASSERT_FALSE(http->get_BgTaskInProgress()) << c.path;
    EXPECT_EQ(http->get_BgTaskSuccess(), c.success) << c.path;
    EXPECT_EQ(ReadFile(path), c.body) << c.path;
    EXPECT_EQ(std::string(http->lastErrorText()), "GET " + Url(c.path) + c.text_end) << c.path;
  }
}

TEST_F(KitHttpTest, SleepEndsWhenTheBackgroundTransferEnds) {
  Client http = NewClient();
  http->put_BgThreadMode(true);
  const std::string path = File("tile.jpg");
  // /gate keeps the transfer running until the opener thread opens it, so the state can be checked
  // mid-transfer.
  ASSERT_TRUE(http->Download(Url("/gate").c_str(), path.c_str()));
  ASSERT_TRUE(server_.WaitForRequests(1));
  ASSERT_TRUE(http->get_BgTaskInProgress());

  // The pause only lets the test thread enter the sleep first; nothing here is measured.
  std::thread opener([this] {
    std::this_thread::sleep_for(200ms);
    server_.OpenGate();
  });
  // Longer than ctest lets the test run: returning at all means the sleep ended with the transfer.
  http->SleepMilliseconds(static_cast<int>(HangGuard().count() * 2));
  opener.join();
  EXPECT_FALSE(http->get_BgTaskInProgress());
  EXPECT_TRUE(http->get_BgTaskSuccess()) << http->lastErrorText();
  EXPECT_EQ(ReadFile(path), "gated");
}

// The test knob: a background Download that returns only once its transfer has ended, for each outcome;
// the sleeps every client makes are counted.
TEST_F(KitHttpTest, KnobEndsTheTransferBeforeDownloadReturns) {
  Client http = NewClient();
  http->put_BgThreadMode(true);
  const std::string path = File("tile.jpg");
  // With this switch on, Download returns only after its background transfer has finished, so the
  // in-progress flag is already false on return.
  ck_testing::EndTransfersBeforeReturn(true);
  for (const auto& [target, success] : {std::pair<const char*, bool>{"/tile", true}, {"/status/404", false}}) {
    ASSERT_TRUE(http->Download(Url(target).c_str(), path.c_str())) << target;
    EXPECT_FALSE(http->get_BgTaskInProgress()) << target;
    EXPECT_EQ(http->get_BgTaskSuccess(), success) << target;
  }
  ck_testing::EndTransfersBeforeReturn(false);
  // Both calls count, including the one of zero milliseconds, so the counter records calls, not
  // time slept.
  const int64_t before = ck_testing::SleepCalls();
  http->SleepMilliseconds(1);
  http->SleepMilliseconds(0);
  EXPECT_EQ(ck_testing::SleepCalls() - before, 2);
}

TEST_F(KitHttpTest, SecondBackgroundDownloadIsRefusedWhileOneRuns) {
  Client http = NewClient();
  http->put_BgThreadMode(true);
  const std::string path = File("tile.jpg");
  ASSERT_TRUE(http->Download(Url("/gate").c_str(), path.c_str()));
  ASSERT_TRUE(server_.WaitForRequests(1));

  // While the gated transfer runs, a second background Download is refused with a fixed reason,
  // and no request for it is sent.
  EXPECT_FALSE(http->Download(Url("/tile").c_str(), File("other.jpg").c_str()));
  EXPECT_EQ(std::string(http->lastErrorText()),
            "GET " + Url("/tile") + ": refused, a background transfer of this client is still running");
  // Switching the client to synchronous mode does not get round the refusal: a sync download is
  // refused too while the background one is still in progress.
  http->put_BgThreadMode(false);
  EXPECT_FALSE(http->Download(Url("/tile").c_str(), File("other.jpg").c_str())) << "sync while one runs";
  EXPECT_TRUE(http->get_BgTaskInProgress());

  server_.OpenGate();
  WaitForBackground(*http);
  EXPECT_TRUE(http->get_BgTaskSuccess()) << http->lastErrorText();
  EXPECT_EQ(ReadFile(path), "gated");
  // A single recorded request proves that neither refused download reached the server.
  EXPECT_EQ(server_.seen().size(), 1u);
}

TEST_F(KitHttpTest, UnopenableFileIsRefused) {
  Client http = NewClient();
  // The folder does not exist, so the file cannot be created, and in both modes the client must
  // fail before sending anything.
  const std::string path = File("missing-folder/tile.jpg");
  for (bool background : {false, true}) {
    http->put_BgThreadMode(background);
    EXPECT_FALSE(http->Download(Url("/tile").c_str(), path.c_str())) << "background " << background;
    EXPECT_FALSE(http->get_BgTaskInProgress());
    EXPECT_NE(std::string(http->lastErrorText()).find(": cannot open " + path), std::string::npos)
        << http->lastErrorText();
  }
  EXPECT_TRUE(server_.seen().empty());
}

// Each URL is refused before any connection is made. The shown form writes control bytes as \x and
// two uppercase hex digits, so the text stays one safe line. A space is refused but shown as it
// is.
TEST_F(KitHttpTest, RefusedUrlsSendNothing) {
  const std::string port = std::to_string(server_.port());
  const struct {
    const char* name;
    std::string url;
    std::string shown;
  } cases[] = {
      {"space", Url("/tile a"), Url("/tile a")},
      {"control byte", Url("/tile\x01"), Url("/tile\\x01")},
      {"line feed", Url("/tile\nGET /forged"), Url("/tile\\x0AGET /forged")},
      {"DEL", Url("/tile\x7F"), Url("/tile\\x7F")},
      {"ftp scheme", "ftp://127.0.0.1:" + port + "/tile", "ftp://127.0.0.1:" + port + "/tile"},
      {"file scheme", "file:///etc/hostname", "file:///etc/hostname"},
      {"no scheme", "127.0.0.1:" + port + "/tile", "127.0.0.1:" + port + "/tile"},
      {"empty", "", ""},
  };
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  for (bool background : {false, true}) {
    http->put_BgThreadMode(background);
    for (const auto& c : cases) {
      WriteFile(path, kOldTile);
      EXPECT_FALSE(http->Download(c.url.c_str(), path.c_str())) << c.name << ", background " << background;
      EXPECT_FALSE(http->get_BgTaskInProgress()) << c.name;
      EXPECT_EQ(ReadFile(path), "") << c.name;
      const std::string text = http->lastErrorText();
      // rfind with position 0 finds only a match at the start, so this is a prefix check.
      EXPECT_EQ(text.rfind("GET " + c.shown + ": refused, ", 0), 0u) << c.name << ": " << text;
      EXPECT_TRUE(IsOneSafeLine(text)) << c.name << ": " << text;
    }
  }
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(KitHttpTest, LastErrorHtmlEscapesTheText) {
  Client http = NewClient();
  // An ftp URL is refused before it is sent, which gets its raw characters into the error text
  // without any network traffic.
  EXPECT_FALSE(http->Download("ftp://h/<a>&\"b'", File("tile.jpg").c_str()));
  const std::string text = "GET ftp://h/<a>&\"b': refused, only http:// and https:// URLs are allowed";
  EXPECT_EQ(std::string(http->lastErrorText()), text);
  CkString html;
  ASSERT_TRUE(http->get_LastErrorHtml(html));
  // The HTML form wraps the text in a single paragraph and escapes each of the five characters <,
  // >, &, " and '.
  EXPECT_STREQ(html.TextPointer(),
               "<html><body><p>GET ftp://h/&lt;a&gt;&amp;&quot;b&#39;: refused, only http:// and https:// URLs "
               "are allowed</p></body></html>");
}

// Only the relative redirect is followed to the tile. Redirects to ftp or file are refused after
// the first hop, and the self-redirect stops at the client's redirect limit; each failure empties
// the file.
TEST_F(KitHttpTest, RedirectsStayOnHttp) {
  const struct {
    const char* path;
    bool ok;
    std::string text_end;
  } cases[] = {
      {"/redirect-http", true, ": HTTP 200, " + std::to_string(kTile.size()) + " bytes"},
      {"/redirect-ftp", false, ": Unsupported protocol"},
      {"/redirect-file", false, ": Unsupported protocol"},
      {"/redirect-loop", false, ": Number of redirects hit maximum amount"},
  };
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  for (const auto& c : cases) {
    WriteFile(path, kOldTile);
    EXPECT_EQ(http->Download(Url(c.path).c_str(), path.c_str()), c.ok) << c.path;
    EXPECT_EQ(std::string(http->lastErrorText()), "GET " + Url(c.path) + c.text_end) << c.path;
    EXPECT_EQ(ReadFile(path), c.ok ? kTile : "") << c.path;
  }
}

TEST_F(KitHttpTest, ConnectToReachesTheLocalServerUnderAMadeUpName) {
  const std::string entries = ":443:127.0.0.1:1, tiles.test.example:80:127.0.0.1:" + std::to_string(server_.port());
  setenv("ORVANTA_KIT_CONNECT_TO", entries.c_str(), 1);
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  ASSERT_TRUE(http->Download("http://tiles.test.example/tile", path.c_str())) << http->lastErrorText();
  EXPECT_EQ(ReadFile(path), kTile);
  ASSERT_EQ(server_.seen().size(), 1u);
  // The connection goes to loopback, but the Host header keeps the name from the URL.
  EXPECT_EQ(server_.seen()[0].host, "tiles.test.example");
}

TEST_F(KitHttpTest, SilentServerEndsByTheLowSpeedTime) {
  // The gate is never opened here, so the server sends nothing. A one-second low-speed time must
  // end the transfer with a timeout and an emptied file; TearDown's Stop then frees the handler.
  setenv("ORVANTA_KIT_LOW_SPEED_TIME_S", "1", 1);
  Client http = NewClient();
  const std::string path = File("tile.jpg");
  WriteFile(path, kOldTile);
  EXPECT_FALSE(http->Download(Url("/gate").c_str(), path.c_str()));
  EXPECT_EQ(std::string(http->lastErrorText()), "GET " + Url("/gate") + ": Timeout was reached");
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(KitHttpTest, FreeingTheClientAbortsItsTransfer) {
  Client http = NewClient();
  http->put_BgThreadMode(true);
  const std::string path = File("tile.jpg");
  ASSERT_TRUE(http->Download(Url("/gate").c_str(), path.c_str()));
  ASSERT_TRUE(server_.WaitForRequests(1));
  ASSERT_TRUE(http->get_BgTaskInProgress());
  // Freeing the client while its transfer is still blocked must end that transfer and leave the
  // file empty.
  http.reset();  // the gate stays shut: only the abort can end this transfer
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(KitHttpTest, HttpsNeedsATrustedCertificateForTheUrlHost) {
  TestServer tls(true);
  ASSERT_TRUE(tls.Start());
  const struct {
    const char* name;
    bool trust_ca;
    const char* url;
    bool ok;
    std::string text_end;
  } cases[] = {
      {"trusted", true, "https://tiles.test.example/tile", true,
       ": HTTP 200, " + std::to_string(kTile.size()) + " bytes"},
      // The words depend on the machine's CA bundle (or its absence); failing is what counts.
      {"untrusted", false, "https://tiles.test.example/tile", false, ""},
      {"host not in certificate", true, "https://tiles.elsewhere.invalid/tile", false,
       ": SSL peer certificate or SSH remote key was not OK"},
  };
  // Every host on port 443 is sent to the TLS server, so each made-up name in the cases connects
  // there.
  setenv("ORVANTA_KIT_CONNECT_TO", (":443:127.0.0.1:" + std::to_string(tls.port())).c_str(), 1);
  const std::string path = File("tile.jpg");
  for (const auto& c : cases) {
    if (c.trust_ca) {
      setenv("ORVANTA_KIT_CA_FILE", kCert.c_str(), 1);
    } else {
      unsetenv("ORVANTA_KIT_CA_FILE");
    }
    // A new client is made after the CA variable is set for each case.
    Client http = NewClient();
    WriteFile(path, kOldTile);
    EXPECT_EQ(http->Download(c.url, path.c_str()), c.ok) << c.name;
    const std::string text = http->lastErrorText();
    if (!c.text_end.empty()) {
      EXPECT_EQ(text, std::string("GET ") + c.url + c.text_end) << c.name;
    } else {
      EXPECT_EQ(text.find("HTTP 200"), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(ReadFile(path), c.ok ? kTile : "") << c.name;
  }
  // Only the trusted case gets past the TLS handshake, so the server records exactly one request.
  EXPECT_EQ(tls.seen().size(), 1u);
}

}  // namespace
