// The imagery_service executable as scripts use it: port file, request log, SIGTERM and --lifetime.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "orvanta_testing/files.h"
#include "orvanta_testing/hang_guard.h"
#include "orvanta_testing/temp_folder.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCaDir = ORVANTA_TEST_CA_DIR;

class ServiceExeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  // A child still recorded here (a test stopped before it exited) is killed and reaped so no
  // server outlives the test; WaitForExit sets pid_ to -1 after reaping.
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Always passes the port file and log inside the temp folder, with extra arguments appended
  // after them, and sends the child's stdout to dir_/stdout for the final check. argv points into
  // args, which lives until posix_spawn returns.
  void Launch(std::vector<std::string> extra) {
    std::vector<std::string> args = {IMAGERY_SERVICE_EXE, "--cert", kCaDir + "/cert.pem", "--key", kCaDir + "/key.pem",
                                     "--port-file", PortFile(), "--log", LogFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, IMAGERY_SERVICE_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The port file appears whole (temp + rename), so the first successful read is complete.
  bool ReadPorts(int& http, int& https) {
    const auto deadline = Clock::now() + orvanta_testing::HangGuard();
    while (Clock::now() < deadline) {
      std::ifstream in(PortFile());
      std::string line;
      // Polls every 10 ms until both numbers parse or the hang guard runs out.
      if (std::getline(in, line) && std::sscanf(line.c_str(), "http=%d https=%d", &http, &https) == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Exit status once the process has ended, -1 if it is still running after the hang guard.
  int WaitForExit() {
    const auto deadline = Clock::now() + orvanta_testing::HangGuard();
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137, apart from
        // the exit statuses 0 and 2 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::string PortFile() const { return dir_ + "/ports"; }
  std::string LogFile() const { return dir_ + "/requests.log"; }

  // Declared before dir_, so the folder exists by the time dir_ reads its path.
  orvanta_testing::TempFolder folder_{"imagery-exe"};
  std::string dir_ = folder_.path().string();
  pid_t pid_ = -1;
};

TEST_F(ServiceExeTest, WritesPortsServesLogsAndStopsOnSigterm) {
  Launch({});
  int http = 0, https = 0;
  ASSERT_TRUE(ReadPorts(http, https));
  EXPECT_GT(http, 0);
  EXPECT_GT(https, 0);

  httplib::Client client("127.0.0.1", http);
  // The Host header is sent only so the log can be checked for it; the request itself goes to
  // 127.0.0.1.
  auto res = client.Get("/cbk?output=tile&panoid=test-ordinary&zoom=5&x=1&y=2", {{"Host", "cbk0.google.com"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto missing = client.Get("/test-uc/6x3/x6-y0-z4/p", {{"Host", "lh3.googleusercontent.com"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(), 0);

  const std::string log = orvanta_testing::ReadFile(LogFile());
  // The leading space stands in for the timestamp that opens each log line, and the trailing
  // newline confirms the line ended there.
  EXPECT_NE(log.find(" http 200 cbk0.google.com /cbk?output=tile&panoid=test-ordinary&zoom=5&x=1&y=2\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" http 404 lh3.googleusercontent.com /test-uc/6x3/x6-y0-z4/p\n"), std::string::npos) << log;
  // stdout must carry exactly the port-file line, which shows the ports were printed only after
  // the port file was written.
  EXPECT_EQ(orvanta_testing::ReadFile(dir_ + "/stdout"), "http=" + std::to_string(http) + " https=" + std::to_string(https) + "\n");
}

TEST_F(ServiceExeTest, EndsByItselfWhenTheLifetimeRunsOut) {
  // A one-second lifetime must end the process with status 0 well within the hang guard, with no
  // signal sent.
  Launch({"--lifetime", "1"});
  int http = 0, https = 0;
  ASSERT_TRUE(ReadPorts(http, https));
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceExeTest, RefusesToStartWithoutACertificate) {
  // There is no --cert, port file or log; with no file actions, the usage text goes to the test's
  // own stderr, and the exit status must be 2.
  std::vector<std::string> args = {IMAGERY_SERVICE_EXE, "--key", kCaDir + "/key.pem"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&pid_, IMAGERY_SERVICE_EXE, nullptr, nullptr, argv.data(), environ), 0);
  EXPECT_EQ(WaitForExit(), 2);
}

}  // namespace
