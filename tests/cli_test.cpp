// orvanta_host run as a person runs it: a child process with stdout and stderr captured apart (or one
// terminal for both), stdin from /dev/null, its own cache folder (the local service's certificate, its
// rendered tiles and the default host folder) and an output folder of its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli_lock.h"
#include "cli_output.h"
#include "jpeg_codec.h"
#include "leftover_names.h"
#include "orvanta_testing/files.h"
#include "orvanta_testing/hang_guard.h"
#include "orvanta_testing/temp_folder.h"
#include "panorama.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvanta_testing::HangGuard;
using orvanta_testing::ReadFile;
using orvanta_testing::WriteFile;

struct ToolRun {
  int status = -1;  // the exit status; -1 when the tool did not exit normally
  std::string out;  // stdout, or everything the terminal showed
  std::string err;
};

std::string Address(const std::string& panoramaId) {
  return "https://www.google.com/maps/@0,0,3a,75y/data=!3m4!1e1!3m2!1s" + panoramaId + "!2e0";
}

// What the tool printed, for failure messages.
std::string Shown(const ToolRun& run) {
  return "exit " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The HDR file decodes with an independent reader at the expected size.
void ExpectHdrFile(const fs::path& file, int width, int height) {
  int w = 0, h = 0, channels = 0;
  float* pixels = stbi_loadf(file.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << file << ": " << stbi_failure_reason();
  stbi_image_free(pixels);
  EXPECT_EQ(w, width) << file;
  EXPECT_EQ(h, height) << file;
}

void ExpectPreview(const fs::path& file, int width, int height) {
  int w = 0, h = 0, channels = 0;
  ASSERT_EQ(ReadFile(file).substr(0, 8), "\x89PNG\r\n\x1a\n") << file;
  ASSERT_TRUE(stbi_info(file.c_str(), &w, &h, &channels)) << file;
  EXPECT_EQ(w, width) << file;
  EXPECT_EQ(h, height) << file;
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder whose path is longer than PATH_MAX, under `base`: made and removed a level at a time through
// descriptors, since no call takes its whole path.
class DeepFolder {
 public:
  explicit DeepFolder(const fs::path& base) : path_(base.string()) {
    const std::string name(200, 'd');
    fds_.push_back(open(base.c_str(), O_RDONLY | O_DIRECTORY));
    while (path_.size() <= PATH_MAX && fds_.back() >= 0) {
      mkdirat(fds_.back(), name.c_str(), 0700);
      fds_.push_back(openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
      path_ += "/" + name;
    }
  }
  ~DeepFolder() {
    const std::string name(200, 'd');
    for (size_t i = fds_.size(); i-- > 0;) {
      if (i + 1 < fds_.size() && fds_[i] >= 0) unlinkat(fds_[i], name.c_str(), AT_REMOVEDIR);
      if (fds_[i] >= 0) close(fds_[i]);
    }
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<int> fds_;  // the base and each level below it
};

// How a run starts besides its arguments and environment.
struct Launch {
  int columns = 0;  // > 0: a terminal of that width for stdin, stdout and stderr
  enum class Stdout { Pipe, Full, Closed, GonePipe } out = Stdout::Pipe;  // without a terminal
  std::vector<int> ignored;          // signals ignored when the tool starts, as in a background job
  std::function<bool()> beforeExec;  // in the child, before the tool replaces it; false: the child ends
};

// One run of the tool, read from as it goes. The tool dies with the test (a ctest time-out must not leave
// a capture running), and every wait gives up at the hang guard, killing it.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }

  // With `columns` > 0 the tool gets a terminal of that width for stdin, stdout and stderr alike, as at a
  // person's shell; otherwise stdin is /dev/null and stdout and stderr are pipes.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env, int columns = 0) {
    Launch launch;
    launch.columns = columns;
    return Start(args, env, launch);
  }

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const Launch& launch) {
    const int columns = launch.columns;
    std::vector<std::string> argv{ORVANTA_HOST_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    std::string terminal;
    if (columns > 0) {
      fds_[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      winsize size{};
      size.ws_row = 24;
      size.ws_col = static_cast<unsigned short>(columns);
      if (fds_[0] < 0 || grantpt(fds_[0]) != 0 || unlockpt(fds_[0]) != 0 || ptsname(fds_[0]) == nullptr ||
          ioctl(fds_[0], TIOCSWINSZ, &size) != 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return false;
      }
      terminal = ptsname(fds_[0]);
    } else if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return false;
    }
    // fork rather than posix_spawn, for the parent-death signal. Only async-signal-safe calls after it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      if (!terminal.empty()) {
        const int tty = setsid() < 0 ? -1 : open(terminal.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0 || dup2(tty, STDIN_FILENO) < 0 || dup2(tty, STDOUT_FILENO) < 0 || dup2(tty, STDERR_FILENO) < 0)
          _exit(127);
      } else {
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(errPipe[1], STDERR_FILENO) < 0) _exit(127);
        switch (launch.out) {
          case Launch::Stdout::Pipe:
          case Launch::Stdout::GonePipe:
            if (dup2(outPipe[1], STDOUT_FILENO) < 0) _exit(127);
            break;
          case Launch::Stdout::Full: {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(127);
            break;
          }
          case Launch::Stdout::Closed:
            close(STDOUT_FILENO);
            break;
        }
      }
      for (int signal : launch.ignored) ::signal(signal, SIG_IGN);
      if (launch.beforeExec && !launch.beforeExec()) _exit(126);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    if (terminal.empty()) {
      close(outPipe[1]);
      close(errPipe[1]);
      fds_[0] = outPipe[0];
      fds_[1] = errPipe[0];
      if (launch.out != Launch::Stdout::Pipe) {  // nothing to read there; a gone pipe has no reader at all
        close(fds_[0]);
        fds_[0] = -1;
      }
    }
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return false;
    }
    pid_ = pid;
    deadline_ = std::chrono::steady_clock::now() + HangGuard();
    return true;
  }

  // Reads what the tool prints until `done()` holds (true) or its output ends or the hang guard runs out
  // (false). `other`, when not -1, is watched too, and `onOther` called when it is readable.
  bool ReadUntil(const std::function<bool()>& done, int other = -1, const std::function<void()>& onOther = {}) {
    while (!done()) {
      if (fds_[0] < 0 && fds_[1] < 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "orvanta_host did not get there within the hang guard\n" << Shown(run_);
        kill(pid_, SIGKILL);
        return false;
      }
      pollfd fds[3] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {other, POLLIN, 0}};
      if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
        if (errno == EINTR) continue;
        ADD_FAILURE() << "poll: " << std::strerror(errno);
        return false;
      }
      std::string* sinks[2] = {&run_.out, &run_.err};
      for (int i = 0; i < 2; ++i) {
        if (fds_[i] < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds_[i], buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {  // a terminal whose last user has gone answers EIO
          close(fds_[i]);
          fds_[i] = -1;
        }
      }
      if (other >= 0 && fds[2].revents != 0 && onOther) onOther();
    }
    return true;
  }

  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  // Reads to the end and waits for the tool to exit.
  ToolRun Wait() {
    ReadUntil([] { return false; });
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run_;
  }

  const ToolRun& Run() const { return run_; }

 private:
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // stdout and stderr, or the terminal and -1
  std::chrono::steady_clock::time_point deadline_;
  ToolRun run_;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work.empty());
    fs::create_directories(out);
  }

  // The tool's environment is this one without a desktop or a kit set-up of the caller's, and with the
  // cache folder under `work`; `changed` entries ("NAME=value") replace or add to it.
  std::vector<std::string> Environment(const std::vector<std::string>& changed = {}) const {
    std::vector<std::string> env;
    std::vector<std::string> names;
    for (const std::string& entry : changed) names.push_back(entry.substr(0, entry.find('=')));
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "XDG_CACHE_HOME" || name == "DISPLAY" || name.rfind("ORVANTA_KIT_", 0) == 0) continue;
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_CACHE_HOME=" + Cache().string());
    env.insert(env.end(), changed.begin(), changed.end());
    return env;
  }

  fs::path Cache() const { return work / "cache"; }
  fs::path DefaultHostFolder() const { return Cache() / "orvanta" / "user"; }

  ToolRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& changedEnv = {}) const {
    Child child;
    if (!child.Start(args, Environment(changedEnv))) return {};
    return child.Wait();
  }

  orvanta_testing::TempFolder workFolder{"cli"};
  fs::path work = workFolder.path();
  fs::path out = work / "out";
};

// --- captures ---

TEST_F(CliTest, CaptureByAddressMakesTheHdrFileAndItsPreview) {
  const ToolRun run = Tool({"capture", "--url", Address("test-ordinary"), "--name", "ordinary", "--folder",
                            out.string()});
  const fs::path hdr = out / "ordinary.hdr";
  ASSERT_EQ(run.status, 0) << Shown(run);
  // stdout is what the capture gives, and only that; the file's path shows once in all the output.
  EXPECT_EQ(run.out, "HDR file: " + hdr.string() + "\npreview: " + (out / "ordinary.preview.png").string() + "\n")
      << Shown(run);
  EXPECT_EQ(Count(run.out + run.err, hdr.string()), 1u) << Shown(run);
  // Not a terminal: the progress comes as plain lines, ending at the report.
  EXPECT_TRUE(Has(run.err, "progress:  10%")) << Shown(run);
  EXPECT_TRUE(Has(run.err, "progress: 100%  338 tiles")) << Shown(run);
  ExpectHdrFile(hdr, 13312, 6656);
  ExpectPreview(out / "ordinary.preview.png", 1024, 512);
}

TEST_F(CliTest, CaptureByExampleGoesThroughTheBrowserAndTakesItsName) {
  // A small user-content example (6 x 3 tiles): its probes go over HTTPS to the local service.
  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_TRUE(Has(run.err, "name: Jasper\n")) << Shown(run);
  EXPECT_TRUE(Has(run.out, "HDR file: " + (out / "Jasper.hdr").string() + "\n")) << Shown(run);
  ExpectHdrFile(out / "Jasper.hdr", 3072, 1536);
  ExpectPreview(out / "Jasper.preview.png", 1024, 512);
}

TEST_F(CliTest, NameOverridesTheExampleAndDiagnosticsShowTheConsole) {
  const ToolRun run = Tool({"capture", "--example", "9511", "--name", "peaks", "--folder", out.string(),
                            "--diagnostics"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_TRUE(fs::exists(out / "peaks.hdr"));
  EXPECT_FALSE(fs::exists(out / "Jasper.hdr"));
  // Shift+Ctrl on the browser's thumbnail and on the create button.
  EXPECT_TRUE(Has(run.err, "console: Example chossen: 9511\n")) << Shown(run);
  EXPECT_TRUE(Has(run.err, "console: Download succesvol.\n")) << Shown(run);
}

TEST_F(CliTest, CaptureWithoutFolderWritesWhereTheDialogProposes) {
  const fs::path hostFolder = work / "host";
  fs::create_directories(hostFolder);
  const ToolRun run = Tool({"capture", "--example", "9511", "--host-folder", hostFolder.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_TRUE(fs::exists(hostFolder / "OrvantaHdr" / "Jasper.hdr")) << Shown(run);
}

// The dialog's refusals come during the press; nothing is captured and the box's text is shown.
TEST_F(CliTest, RefusalShowsTheBoxAndFails) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* box;
  };
  const Case cases[] = {
      {"empty name", {"--url", Address("test-ordinary"), "--name", ""}, "HDR Name not given."},
      {"short address", {"--url", "https://x", "--name", "short"}, "Invalid url."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"capture", "--folder", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, std::string("box: ") + c.box + "\n")) << c.what << "\n" << Shown(run);
    EXPECT_FALSE(Has(run.err, "progress:")) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_TRUE(fs::is_empty(out)) << c.what;
  }
}

// A capture that fails after the name test leaves that test's empty file, and the line says so; when the
// local service lacks the panorama, it says what the service has instead of a bare failure.
TEST_F(CliTest, FailedCaptureSaysWhatItLeftAndWhy) {
  struct Case {
    const char* what;
    std::string address;
    const char* name;
    const char* outcome;  // the line after the box
    bool unknownPanorama;
  };
  const Case cases[] = {
      // Zoom 5 fails, the fallback to zoom 4 as well at its first tile: the worker's box.
      {"a panorama the local service lacks", Address("no-such-panorama"), "missing", nullptr, true},
      // The create action finds no panorama id after its name test: the dialog's box.
      {"an address without a panorama", "https://www.example.invalid/" + std::string(40, 'x'), "unparsed",
       "The plug-in refused the capture.", false},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool({"capture", "--url", c.address, "--name", c.name, "--folder", out.string()});
    const fs::path left = out / (std::string(c.name) + ".hdr");
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "box: Error constructing panorama.\nPlease consult manual.\n")) << c.what << "\n"
                                                                                                << Shown(run);
    if (c.outcome != nullptr) {
      EXPECT_TRUE(Has(run.err, c.outcome)) << c.what << "\n" << Shown(run);
    }
    EXPECT_EQ(run.out, "") << c.what;
    ASSERT_TRUE(fs::exists(left)) << c.what;
    EXPECT_EQ(fs::file_size(left), 0u) << c.what;
    EXPECT_TRUE(Has(run.err, "left an empty file " + left.string() + " from the name test")) << c.what << "\n"
                                                                                              << Shown(run);
    EXPECT_EQ(Has(run.err, "the local imagery service has no panorama no-such-panorama"), c.unknownPanorama)
        << c.what << "\n" << Shown(run);
    if (c.unknownPanorama) {
      EXPECT_TRUE(Has(run.err, "'orvanta_host examples'")) << Shown(run);
      EXPECT_TRUE(Has(run.err, "test-zoom4only, test-ordinary, test-uc/6x3, test-uc/8x4")) << Shown(run);
      EXPECT_FALSE(Has(run.err, "The capture failed.")) << Shown(run);
    }
  }
}

// Guards the answer to "File already exists.": only an explicit Yes goes on; without a terminal the
// question is answered No, and the line names the option that says Yes.
TEST_F(CliTest, OverwriteQuestionIsAnsweredByFlagOrNo) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    const char* answer;
    bool captureStarts;
    bool namesOverwrite;
  };
  const Case cases[] = {
      {"--no-overwrite", {"--no-overwrite"}, "answer: No\n", false, false},
      {"no flag, stdin not a terminal", {}, "answer: No\n", false, true},
      {"--overwrite", {"--overwrite"}, "answer: Yes\n", true, false},
  };
  const fs::path existing = out / "kept.hdr";
  for (const Case& c : cases) {
    WriteFile(existing, "old");
    // An unknown panorama: a capture that starts ends in the worker's failure box, quickly.
    std::vector<std::string> args{"capture", "--url", Address("no-such-panorama"), "--name", "kept",
                                  "--folder", out.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "box: File already exists.\n\rContinue Y/N\n")) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, c.answer)) << c.what << "\n" << Shown(run);
    EXPECT_EQ(Has(run.err, "box: Error constructing panorama."), c.captureStarts) << c.what << "\n" << Shown(run);
    EXPECT_EQ(Has(run.err, "Give --overwrite to replace it."), c.namesOverwrite) << c.what << "\n" << Shown(run);
    EXPECT_EQ(ReadFile(existing), "old") << c.what;
  }
}

// --no-overwrite replaces no existing file: a preview there is kept even when no HDR file is, and stdout's
// second line says so. With --overwrite, or with no HDR file to ask about, the preview belongs to the new
// HDR file and is replaced.
TEST_F(CliTest, NoOverwriteKeepsAnExistingPreview) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool hdrThere;
    bool kept;
  };
  const Case cases[] = {
      {"--no-overwrite", {"--no-overwrite"}, false, true},
      {"--overwrite", {"--overwrite"}, true, false},
      {"no flag", {}, false, false},
  };
  const fs::path hdr = out / "photo.hdr", preview = out / "photo.preview.png";
  for (const Case& c : cases) {
    fs::remove(hdr);
    if (c.hdrThere) WriteFile(hdr, "old");
    WriteFile(preview, "a person's picture");
    std::vector<std::string> args{"capture", "--example", "9511", "--name", "photo", "--folder", out.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = Tool(args);
    ASSERT_EQ(run.status, 0) << c.what << "\n" << Shown(run);
    ExpectHdrFile(hdr, 3072, 1536);
    const std::string second = c.kept ? "no preview: " + preview.string() + " exists and was kept (--no-overwrite)\n"
                                      : "preview: " + preview.string() + "\n";
    EXPECT_EQ(run.out, "HDR file: " + hdr.string() + "\n" + second) << c.what << "\n" << Shown(run);
    if (c.kept) {
      EXPECT_TRUE(ReadFile(preview) == "a person's picture") << c.what << ": the preview was replaced";
    } else {
      ExpectPreview(preview, 1024, 512);
    }
  }
}

// Two captures with one host folder would share the plug-in's temporary tile file: the second waits for
// the first, says so once, and both files come out as they do alone.
TEST_F(CliTest, TwoCapturesWithOneHostFolderTakeTurns) {
  const std::vector<std::string> examples{"9511", "9513"};
  const char* const files[] = {"Jasper.hdr", "Sossusvlei.hdr"};
  for (const std::string& example : examples) {
    const fs::path alone = work / ("alone-" + example);
    fs::create_directories(alone);
    const ToolRun run = Tool({"capture", "--example", example, "--folder", alone.string()});
    ASSERT_EQ(run.status, 0) << Shown(run);
  }

  // The test holds the folder first, so both runs are there before either captures, whatever the load.
  const fs::path both = work / "both";
  fs::create_directories(both);
  const int lock = open((DefaultHostFolder() / "orvanta_host.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0) << "the runs above hold the host folder through this file";
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  Child children[2];
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(children[i].Start({"capture", "--example", examples[i], "--folder", both.string()}, Environment()));
    const Child& child = children[i];
    ASSERT_TRUE(children[i].ReadUntil([&] { return Has(child.Run().err, "waiting for the host folder"); }))
        << Shown(child.Run());
  }
  close(lock);

  for (size_t i = 0; i < 2; ++i) {
    const ToolRun run = children[i].Wait();
    EXPECT_EQ(run.status, 0) << Shown(run);
    EXPECT_EQ(Count(run.err, "waiting for the host folder " + DefaultHostFolder().string() + ", "), 1u) << Shown(run);
    EXPECT_TRUE(Has(run.err, "--host-folder DIR")) << Shown(run);
    EXPECT_TRUE(ReadFile(both / files[i]) == ReadFile(work / ("alone-" + examples[i]) / files[i]))
        << files[i] << " differs from the one captured alone";
  }
}

// The save files (`.orvanta-save-*`) made in a folder, counted as they appear.
class SaveWatch {
 public:
  explicit SaveWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) ADD_FAILURE() << "inotify: " << std::strerror(errno);
  }
  ~SaveWatch() {
    if (fd_ >= 0) close(fd_);
  }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  int Fd() const { return fd_; }
  int Saves() const { return saves_; }
  void Read() {
    alignas(inotify_event) char events[4096];
    ssize_t n = 0;
    while ((n = read(fd_, events, sizeof events)) > 0) {
      for (char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::string(event->name).rfind(".orvanta-save-", 0) == 0) ++saves_;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
  int saves_ = 0;
};

// Starts a capture of the big test panorama as `big` into `folder` and reads its output until its save
// number `save` (1: the HDR file, 2: the preview) has begun.
bool StartAndWaitForSave(Child& child, const fs::path& folder, const std::vector<std::string>& env, const Launch& launch,
                         int save) {
  SaveWatch watch(folder);
  if (!child.Start({"capture", "--url", Address("test-ordinary"), "--name", "big", "--folder", folder.string()}, env,
                   launch))
    return false;
  return child.ReadUntil([&] { return watch.Saves() >= save; }, watch.Fd(), [&] { watch.Read(); });
}

// An interrupt during the save: the save's temporary file, the host's temporary folder and the name test's
// empty file go, the HDR file is not placed, one line says so and the exit status is 128 + the signal. During
// the preview the HDR file is complete, and the line says that instead. At a terminal nothing of the bar is
// left after that line, and the bar never reached the terminal's last column.
TEST_F(CliTest, InterruptDuringTheSaveCleansUp) {
  struct Case {
    const char* what;
    int signal;
    int columns;  // 0: no terminal
    int status;
    int save;  // signalled when this save begins: 1 the HDR file, 2 the preview
  };
  const Case cases[] = {
      {"Ctrl-C at a 60-column terminal", SIGINT, 60, 130, 1},
      {"SIGTERM", SIGTERM, 0, 143, 1},
      {"SIGHUP, the terminal gone", SIGHUP, 0, 129, 1},
      {"Ctrl-C during the preview", SIGINT, 0, 130, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A try whose save was through before the signal came proves nothing and is made again.
    bool duringTheSave = false;
    for (int attempt = 0; attempt < 3 && !duringTheSave; ++attempt) {
      const fs::path folder = work / ("interrupted-" + std::to_string(c.signal) + "-" + std::to_string(c.save) + "-" +
                                      std::to_string(attempt));
      const fs::path temp = folder / "tmp";
      fs::create_directories(folder / "out");
      fs::create_directories(temp);
      Child child;
      Launch launch;
      launch.columns = c.columns;
      ASSERT_TRUE(StartAndWaitForSave(child, folder / "out", Environment({"TMPDIR=" + temp.string()}), launch, c.save))
          << Shown(child.Run());
      child.Signal(c.signal);
      ToolRun run = child.Wait();
      if (c.columns > 0) {  // the terminal turns each \n into \r\n
        for (size_t at = run.out.find("\r\n"); at != std::string::npos; at = run.out.find("\r\n", at))
          run.out.erase(at, 1);
      }
      const fs::path hdr = folder / "out" / "big.hdr";
      const fs::path finished = c.save == 1 ? hdr : folder / "out" / "big.preview.png";
      if (run.status == 0 || (fs::exists(finished) && fs::file_size(finished) > 0)) continue;
      duringTheSave = true;

      EXPECT_EQ(run.status, c.status) << Shown(run);
      const std::string line =
          c.save == 1 ? "orvanta_host: the capture was interrupted"
                      : "orvanta_host: the capture was interrupted while making the preview: the HDR file " +
                            hdr.string() + " is complete; the preview was not written";
      if (c.save == 1) {
        EXPECT_EQ(FileNames(folder / "out"), std::vector<std::string>{}) << "the name test's empty file stays";
      } else {
        EXPECT_EQ(FileNames(folder / "out"), std::vector<std::string>{"big.hdr"});
        ExpectHdrFile(hdr, 13312, 6656);
      }
      EXPECT_EQ(FileNames(temp), std::vector<std::string>{}) << "the host's temporary folder was left";
      const std::string& shown = c.columns > 0 ? run.out : run.err;
      EXPECT_EQ(Count(shown, line), 1u) << Shown(run);
      // The last line, after a cleared bar at a terminal: the shell's prompt comes on a clean line.
      const std::string ending = (c.columns > 0 ? "\r\x1b[K" : "\n") + line + "\n";
      EXPECT_TRUE(shown.size() >= ending.size() && shown.compare(shown.size() - ending.size(), ending.size(), ending) == 0)
          << Shown(run);
      if (c.columns == 0) continue;
      // Every redraw of the bar fits the terminal's width without touching its last column.
      size_t bars = 0;
      size_t from = 0;
      while (from < shown.size()) {
        size_t to = shown.find_first_of("\r\n", from);
        if (to == std::string::npos) to = shown.size();
        std::string piece = shown.substr(from, to - from);
        if (piece.rfind("\x1b[K", 0) == 0) piece.erase(0, 3);
        if (Has(piece, "tiles/s")) {
          ++bars;
          EXPECT_LT(piece.size(), static_cast<size_t>(c.columns)) << piece;
        }
        from = to + 1;
      }
      EXPECT_GT(bars, 0u) << Shown(run);
    }
    EXPECT_TRUE(duringTheSave) << "three tries, and each save was through before the signal came";
  }
}

// The empty <name>.hdr that an interrupt removes is the one this run's name test made: an empty file of that
// name that was there before the run stays.
TEST_F(CliTest, InterruptKeepsAnEmptyFileThatWasThereBefore) {
  const fs::path hdr = out / "big.hdr";
  bool duringTheSave = false;
  for (int attempt = 0; attempt < 3 && !duringTheSave; ++attempt) {
    WriteFile(hdr, "");
    Child child;
    ASSERT_TRUE(StartAndWaitForSave(child, out, Environment(), Launch(), 1)) << Shown(child.Run());
    child.Signal(SIGINT);
    const ToolRun run = child.Wait();
    if (run.status == 0 || (fs::exists(hdr) && fs::file_size(hdr) > 0)) continue;  // the save was through
    duringTheSave = true;
    EXPECT_EQ(run.status, 130) << Shown(run);
    EXPECT_EQ(FileNames(out), std::vector<std::string>{"big.hdr"}) << Shown(run);
  }
  EXPECT_TRUE(duringTheSave) << "three tries, and each save was through before the signal came";
}

// Interrupts that were ignored when the tool started (a background job, `trap '' INT HUP`) stay ignored.
TEST_F(CliTest, SignalsIgnoredAtTheStartStayIgnored) {
  Child child;
  Launch launch;
  launch.ignored = {SIGINT, SIGHUP};
  ASSERT_TRUE(StartAndWaitForSave(child, out, Environment(), launch, 1)) << Shown(child.Run());
  child.Signal(SIGINT);
  child.Signal(SIGHUP);
  const ToolRun run = child.Wait();
  EXPECT_EQ(run.status, 0) << Shown(run);
  EXPECT_FALSE(Has(run.err, "interrupted")) << Shown(run);
  ExpectHdrFile(out / "big.hdr", 13312, 6656);
}

// Whether some process holds an flock on the file, from /proc/locks ("1: FLOCK ADVISORY WRITE pid 00:2a:inode ...").
bool Flocked(const fs::path& file) {
  struct stat st{};
  if (stat(file.c_str(), &st) != 0) return false;
  const std::string lines = ReadFile("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  size_t from = 0;
  for (size_t to = lines.find('\n'); to != std::string::npos; from = to + 1, to = lines.find('\n', from)) {
    const std::string line = lines.substr(from, to - from);
    if (Has(line, "FLOCK") && Has(line, inode)) return true;
  }
  return false;
}

// A run killed outright leaves its save's temporary file, the output file's lock, the host's temporary folder
// and the name test's empty file. A later run removes the first three, since their locks show that their
// owner has gone, and says so; what a live owner holds stays, and so does a folder that is not a run's.
TEST_F(CliTest, LaterRunRemovesTheLeftoversOfAKilledRun) {
  const fs::path temp = work / "tmp";
  fs::create_directories(temp);
  const std::vector<std::string> env = Environment({"TMPDIR=" + temp.string()});
  std::vector<std::string> left;
  for (int attempt = 0; attempt < 3 && left.empty(); ++attempt) {
    fs::remove(out / "big.hdr");  // a try whose save was through
    fs::remove(out / "big.preview.png");
    Child child;
    ASSERT_TRUE(StartAndWaitForSave(child, out, env, Launch(), 1)) << Shown(child.Run());
    // Its owner locks the save's file at once, and holds the lock while the file exists.
    for (bool locked = false, there = true; there && !locked;) {
      there = false;
      for (const std::string& name : FileNames(out))
        if (name.rfind(".orvanta-save-", 0) == 0) there = true, locked = Flocked(out / name);
    }
    child.Signal(SIGKILL);
    child.Wait();
    for (const std::string& name : FileNames(out))
      if (name.rfind(".orvanta-save-", 0) == 0) left.push_back((out / name).string());
  }
  ASSERT_EQ(left.size(), 1u) << "three tries, and each save was through before the kill (or was never locked)";
  for (const std::string& name : FileNames(out))
    if (name.rfind(".orvanta_host-", 0) == 0) left.push_back((out / name).string());
  for (const std::string& name : FileNames(temp)) left.push_back((temp / name).string());
  ASSERT_EQ(left.size(), 3u) << "a save file, an output lock and a temporary folder";

  // What is not a leftover: files whose lock a live process holds (this test), whatever their pid says, and a
  // folder of the headless host's without a run's mark.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::vector<fs::path> held{out / hostimg::SaveTempName(getpid(), 7), out / hostimg::SaveTempName(gone, 7),
                                   temp / "orvanta-host-live01" / ".orvanta_host.owner"};
  fs::create_directories(temp / "orvanta-host-live01");
  fs::create_directories(temp / "orvanta-host-other1");
  std::vector<int> locks;
  for (const fs::path& file : held) {
    locks.push_back(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(flock(locks.back(), LOCK_EX), 0) << file;
  }

  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()}, {"TMPDIR=" + temp.string()});
  for (int lock : locks) close(lock);
  EXPECT_EQ(run.status, 0) << Shown(run);
  for (const std::string& path : left)
    EXPECT_EQ(Count(run.err, "orvanta_host: removed " + path + ", left behind by a run that has gone\n"), 1u)
        << path << "\n" << Shown(run);
  EXPECT_EQ(Count(run.err, "orvanta_host: removed "), left.size()) << Shown(run);
  // The listing is in name order, which for two pids of different lengths is not the order of the pids.
  std::vector<std::string> kept{held[0].filename().string(), held[1].filename().string(), "Jasper.hdr",
                                "Jasper.preview.png", "big.hdr"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FileNames(out), kept);
  EXPECT_EQ(FileNames(temp), (std::vector<std::string>{"orvanta-host-live01", "orvanta-host-other1"}));
}

// Clean-up removes only what is provably a killed run's: a name only this program makes, holding only what it
// writes, whose lock is free. A person's file is kept whatever its name, next to real leftovers that go.
TEST_F(CliTest, CleanUpKeepsAPersonsFilesThatLookLikeLeftovers) {
  const fs::path temp = work / "tmp";
  fs::create_directories(temp);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  struct Case {
    fs::path path;
    std::string content;
    bool removed;
  };
  const Case cases[] = {
      {out / hostimg::SaveTempName(gone, 1), "", true},
      {out / hostimg::SaveTempName(gone, 2), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n", true},
      {out / hostimg::SaveTempName(gone, 3), "\x89PNG\r\n", true},  // cut short within the signature
      {out / hostimg::SaveTempName(gone, 4), "{\n  \"format\": \"orvanta-scene\",\n", true},
      {out / ".orvanta_host-0123456789abcdef.lock", "", true},
      {temp / "orvanta-host-Abc123" / ".orvanta_host.owner", "", true},
      // A person's files.
      {out / hostimg::SaveTempName(gone, 5), "my notes\n", false},
      {out / ".save-99999-1.tmp", "my notes\n", false},
      {out / ".orvanta_host-zzzzzzzzzzzzzzzz.lock", "", false},
      {out / ".orvanta_host-fedcba9876543210.lock", "my notes\n", false},
      {temp / "orvanta-host-mine01" / "notes.txt", "my notes\n", false},
      {temp / "orvanta-host-mine02" / ".orvanta_host.owner", "my notes\n", false},
      {temp / "orvanta-host-longer1" / ".orvanta_host.owner", "", false},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.path.parent_path());
    WriteFile(c.path, c.content);
  }
  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()}, {"TMPDIR=" + temp.string()});
  EXPECT_EQ(run.status, 0) << Shown(run);
  for (const Case& c : cases) {
    const fs::path left = c.path.parent_path().parent_path() == temp ? c.path.parent_path() : c.path;
    EXPECT_EQ(Count(run.err, "orvanta_host: removed " + left.string() + ", left behind by a run that has gone\n"),
              c.removed ? 1u : 0u)
        << left << "\n" << Shown(run);
    EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    if (!c.removed) {
      EXPECT_EQ(ReadFile(c.path), c.content) << c.path;
    }
  }
}

// A file the name test of a killed run left is empty: nothing of value is at stake, so the question about it
// is answered Yes, and the line says why; an explicit No still keeps it, saying what it is.
TEST_F(CliTest, EmptyLeftoverOfTheNameTestIsSaidPlainly) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    const char* answer;
    const char* said;
  };
  const fs::path left = out / "left.hdr";
  const Case cases[] = {
      {"no flag, stdin not a terminal", {}, "answer: Yes\n",
       "is empty, left by a run that did not finish; nothing is lost, so the answer is Yes\n"},
      {"--no-overwrite", {"--no-overwrite"}, "answer: No\n",
       "The existing file is empty, left by a run that did not finish; it was kept and nothing was captured.\n"},
  };
  for (const Case& c : cases) {
    WriteFile(left, "");
    // An unknown panorama: a capture that starts ends in the worker's failure box, quickly.
    std::vector<std::string> args{"capture", "--url", Address("no-such-panorama"), "--name", "left", "--folder",
                                  out.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, c.answer)) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, c.said)) << c.what << "\n" << Shown(run);
    EXPECT_FALSE(Has(run.err, "The existing file was kept")) << c.what << "\n" << Shown(run);
  }
}

// The plug-in replaces a name's last suffix with hdr; the run's own idea of the file (its lock, the question
// about an empty leftover) is that same file.
TEST_F(CliTest, NameWithADotLosesItsLastSuffix) {
  const fs::path hdr = out / "a.b.hdr";
  WriteFile(hdr, "");
  const ToolRun run = Tool({"capture", "--example", "9511", "--name", "a.b.c", "--folder", out.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(run.out, "HDR file: " + hdr.string() + "\npreview: " + (out / "a.b.preview.png").string() + "\n")
      << Shown(run);
  EXPECT_TRUE(Has(run.err, hdr.string() + " is empty, left by a run that did not finish")) << Shown(run);
  ExpectHdrFile(hdr, 3072, 1536);
}

// Two runs that write one output file take turns, as with the host folder: the HDR file and the preview come
// from one panorama, and the output file's lock is gone after them.
TEST_F(CliTest, TwoRunsWritingOneFileTakeTurns) {
  const std::vector<std::string> examples{"9511", "9513"};
  for (const std::string& example : examples) {
    const fs::path alone = work / ("alone-" + example);
    fs::create_directories(alone);
    const ToolRun run = Tool({"capture", "--example", example, "--name", "shared", "--folder", alone.string()});
    ASSERT_EQ(run.status, 0) << Shown(run);
  }
  // The test holds the file first, so both runs are there before either captures, whatever the load.
  const fs::path lockFile = out / cli::OutputLockName("shared.hdr");
  const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  Child children[2];
  for (size_t i = 0; i < 2; ++i) {
    const fs::path hostFolder = work / ("host-" + examples[i]);
    fs::create_directories(hostFolder);
    ASSERT_TRUE(children[i].Start({"capture", "--example", examples[i], "--name", "shared", "--folder", out.string(),
                                   "--overwrite", "--host-folder", hostFolder.string()},
                                  Environment()));
    const Child& child = children[i];
    ASSERT_TRUE(children[i].ReadUntil([&] { return Has(child.Run().err, "waiting for"); })) << Shown(child.Run());
    EXPECT_TRUE(Has(child.Run().err, "orvanta_host: waiting for " + (out / "shared.hdr").string() +
                                         ", which another orvanta_host is writing\n"))
        << Shown(child.Run());
  }
  close(lock);
  for (Child& child : children) {
    const ToolRun run = child.Wait();
    EXPECT_EQ(run.status, 0) << Shown(run);
  }
  const std::string hdr = ReadFile(out / "shared.hdr"), preview = ReadFile(out / "shared.preview.png");
  size_t same = 0;
  for (const std::string& example : examples) {
    const fs::path alone = work / ("alone-" + example);
    if (hdr == ReadFile(alone / "shared.hdr") && preview == ReadFile(alone / "shared.preview.png")) ++same;
  }
  EXPECT_EQ(same, 1u) << "the HDR file and the preview are not of one panorama";
  EXPECT_EQ(FileNames(out), (std::vector<std::string>{"shared.hdr", "shared.preview.png"}));
}

// The local service's rendered tiles are kept in the cache folder, each with a checksum of its tile: a
// second run reads the sound ones instead of rendering them again, and renders afresh an entry that is
// damaged inside or is another tile's, saying so; its panorama is the first run's.
TEST_F(CliTest, SecondRunReadsSoundTilesFromTheCacheAndRendersBadOnesAfresh) {
  const ToolRun first = Tool({"capture", "--example", "9511", "--name", "first", "--folder", out.string()});
  ASSERT_EQ(first.status, 0) << Shown(first);
  EXPECT_FALSE(Has(first.err, "damaged")) << "an empty cache has nothing damaged\n" << Shown(first);
  std::vector<fs::path> tiles;
  for (const auto& entry : fs::recursive_directory_iterator(Cache() / "orvanta"))
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") tiles.push_back(entry.path());
  std::sort(tiles.begin(), tiles.end());
  ASSERT_EQ(tiles.size(), 18u) << "the 6 x 3 tiles of the example";
  const std::string version = "/r" + std::to_string(panorama::kRendererVersion) + "-";
  for (const fs::path& tile : tiles) EXPECT_TRUE(Has(tile.string(), version)) << tile;

  // Damage inside, the JPEG's markers intact; another tile's whole entry; a valid JPEG of another tile.
  std::string damaged = ReadFile(tiles[0]);
  for (size_t at = damaged.size() / 3; at < damaged.size() / 3 + 64; ++at) damaged[at] = static_cast<char>(~damaged[at]);
  ASSERT_TRUE(WriteFile(tiles[0], damaged));
  ASSERT_TRUE(WriteFile(tiles[1], ReadFile(tiles[5])));
  const std::vector<uint8_t> grey(512 * 512 * 3, 128);
  ASSERT_TRUE(WriteFile(tiles[2], panorama::EncodeJpeg(grey.data(), 512, 512, 90)));
  std::vector<ino_t> inodes;
  for (const fs::path& tile : tiles) {
    struct stat st{};
    stat(tile.c_str(), &st);
    inodes.push_back(st.st_ino);
  }

  const ToolRun second = Tool({"capture", "--example", "9511", "--name", "second", "--folder", out.string()});
  ASSERT_EQ(second.status, 0) << Shown(second);
  EXPECT_TRUE(ReadFile(out / "first.hdr") == ReadFile(out / "second.hdr")) << "the second panorama differs";
  EXPECT_TRUE(Has(second.err, "orvanta_host: 3 damaged tile file(s) in " + (Cache() / "orvanta").string() +
                                  "/tiles failed their check and were rendered afresh\n"))
      << Shown(second);
  for (size_t i = 0; i < tiles.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(stat(tiles[i].c_str(), &st), 0) << tiles[i];
    EXPECT_EQ(st.st_ino != inodes[i], i < 3) << tiles[i] << (i < 3 ? ": kept" : ": written again");
  }
}

// The tile files of the first run, in order of their paths.
std::vector<fs::path> TileFiles(const fs::path& folder) {
  std::vector<fs::path> tiles;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") tiles.push_back(entry.path());
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

// What stands in a tile's place is never read unless it is a file: a FIFO (which would block its reader) and
// a link to one are replaced, a folder is left alone and said once, and the run ends with the same panorama.
TEST_F(CliTest, CacheEntriesThatAreNoFilesNeverHoldTheRunUp) {
  const ToolRun first = Tool({"capture", "--example", "9511", "--name", "first", "--folder", out.string()});
  ASSERT_EQ(first.status, 0) << Shown(first);
  const std::vector<fs::path> tiles = TileFiles(Cache() / "orvanta" / "tiles");
  ASSERT_EQ(tiles.size(), 18u);
  fs::remove(tiles[0]);
  ASSERT_EQ(mkfifo(tiles[0].c_str(), 0644), 0) << std::strerror(errno);
  fs::remove(tiles[1]);
  fs::create_directories(tiles[1] / "inside");
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0644), 0) << std::strerror(errno);
  fs::remove(tiles[2]);
  fs::create_symlink(work / "fifo", tiles[2]);

  const ToolRun second = Tool({"capture", "--example", "9511", "--name", "second", "--folder", out.string()});
  ASSERT_EQ(second.status, 0) << Shown(second);
  EXPECT_TRUE(ReadFile(out / "first.hdr") == ReadFile(out / "second.hdr")) << "the second panorama differs";
  EXPECT_EQ(Count(second.err, "orvanta_host: " + tiles[1].string() +
                                  " is a folder, not a tile file; it was left alone and its tile rendered afresh\n"),
            1u)
      << Shown(second);
  EXPECT_FALSE(Has(second.err, "damaged")) << Shown(second);
  EXPECT_EQ(Count(second.err, "not a tile file"), 1u) << "only what was left is said\n" << Shown(second);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tiles[0]))) << "the FIFO was replaced";
  EXPECT_TRUE(fs::is_directory(tiles[1] / "inside")) << "the folder was left alone";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tiles[2]))) << "the link was replaced";
  EXPECT_TRUE(fs::is_fifo(work / "fifo")) << "what the link named was left alone";
}

// A cache folder that cannot be written still serves the certificate it holds; the tiles it holds are read.
TEST_F(CliTest, ReadOnlyCacheFolderWithAGoodCertificateServes) {
  const ToolRun first = Tool({"capture", "--example", "9511", "--name", "first", "--folder", out.string()});
  ASSERT_EQ(first.status, 0) << Shown(first);
  const fs::path hostFolder = work / "host";
  fs::create_directories(hostFolder);
  const std::string cache = (Cache() / "orvanta").string();
  Launch launch;
  launch.beforeExec = [cache] {
    // Read-only in the tool's own view of the file systems, for root too.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(cache.c_str(), cache.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, cache.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  };
  Child child;
  ASSERT_TRUE(child.Start({"capture", "--example", "9511", "--name", "second", "--folder", out.string(),
                           "--host-folder", hostFolder.string()},
                          Environment(), launch));
  const ToolRun second = child.Wait();
  if (second.status == 126) GTEST_SKIP() << "no mount namespace for a read-only folder here";
  ASSERT_EQ(second.status, 0) << Shown(second);
  EXPECT_TRUE(ReadFile(out / "first.hdr") == ReadFile(out / "second.hdr")) << "the second panorama differs";
}

// A `tiles` that is a file of the user's: the run works, keeps no tile and says so once; the file stays.
TEST_F(CliTest, TilesPathThatIsAFileIsSaidOnce) {
  fs::create_directories(Cache() / "orvanta");
  const fs::path tiles = Cache() / "orvanta" / "tiles";
  ASSERT_TRUE(WriteFile(tiles, "mine\n"));
  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(Count(run.err, "orvanta_host: " + tiles.string() +
                               " is not a folder, so no tile is kept: every tile is rendered afresh\n"),
            1u)
      << Shown(run);
  EXPECT_EQ(ReadFile(tiles), "mine\n");
}

// What never reaches stdout is no success: a write error is said on stderr with exit 1 (as coreutils do); a
// reader that has gone ends the run quietly with 141, as a shell shows a process ended by SIGPIPE.
TEST_F(CliTest, StdoutThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Launch::Stdout stdoutIs;
    int status;
    const char* said;  // nullptr: nothing about stdout
  };
  const Case cases[] = {
      {"sky-rig > /dev/full", {"sky-rig"}, Launch::Stdout::Full, 1, "write error on stdout: No space left on device\n"},
      {"examples > /dev/full", {"examples"}, Launch::Stdout::Full, 1, "write error on stdout: No space left on device\n"},
      {"capture >&-", {"capture", "--example", "9511", "--folder", out.string()}, Launch::Stdout::Closed, 1,
       "write error on stdout: Bad file descriptor\n"},
      {"layout main | a reader that has gone", {"layout", "main"}, Launch::Stdout::GonePipe, 141, nullptr},
  };
  for (const Case& c : cases) {
    Child child;
    Launch launch;
    launch.out = c.stdoutIs;
    ASSERT_TRUE(child.Start(c.args, Environment(), launch));
    const ToolRun run = child.Wait();
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << Shown(run);
    if (c.said != nullptr) {
      EXPECT_TRUE(Has(run.err, std::string("orvanta_host: ") + c.said)) << c.what << "\n" << Shown(run);
    } else {
      EXPECT_FALSE(Has(run.err, "stdout")) << c.what << "\n" << Shown(run);
    }
  }
  EXPECT_TRUE(fs::exists(out / "Jasper.hdr")) << "the capture is made all the same";
}

// A small file system at `folder` in a mount namespace of its own, held by a child process: the runs this
// test starts enter it (Enter() as Launch::beforeExec), and the test looks into it through Seen(). It goes
// with the holder. Ok() is false where no mount namespace can be made.
class PrivateMount {
 public:
  PrivateMount(const fs::path& folder, const std::string& options) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    holder_ = fork();
    if (holder_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const bool mounted = getppid() == parent && unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
      const char answer = mounted ? 1 : 0;
      if (write(ready[1], &answer, 1) != 1 || !mounted) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ok_ = holder_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 1;
    close(ready[0]);
    if (ok_) ns_ = open(("/proc/" + std::to_string(holder_) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = ok_ && ns_ >= 0;
  }
  ~PrivateMount() {
    if (ns_ >= 0) close(ns_);
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
  }
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  bool Ok() const { return ok_; }
  std::function<bool()> Enter() const {
    const int ns = ns_;
    return [ns] { return setns(ns, CLONE_NEWNS) == 0; };
  }
  fs::path Seen(const fs::path& path) const { return "/proc/" + std::to_string(holder_) + "/root" + path.string(); }

 private:
  pid_t holder_ = -1;
  int ns_ = -1;
  bool ok_ = false;
};

// A full disk: the failure names ENOSPC and the folder, and points at the plug-in's own account.
TEST_F(CliTest, FullDiskIsNamed) {
  Launch launch;
  const std::string folder = out.string();
  launch.beforeExec = [folder] {
    // A disk of 1 MB in the tool's own view of the file systems; the capture's 18 MB do not fit.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  };
  Child child;
  ASSERT_TRUE(child.Start({"capture", "--example", "9511", "--folder", folder}, Environment(), launch));
  const ToolRun run = child.Wait();
  if (run.status == 126) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_TRUE(Has(run.err, "orvanta_host: the disk is full (ENOSPC): no room for the HDR file in " + folder + "\n"))
      << Shown(run);
  EXPECT_TRUE(Has(run.err, "The capture failed; --diagnostics shows the plug-in's own account of it.\n")) << Shown(run);
}

// TMPDIR on a file system with no free inodes: making the host's temporary folder either completes (the
// folder, its "user" folder and its owner mark) or leaves nothing, and the line names the cause.
TEST_F(CliTest, TemporaryFolderIsMadeWholeOrNotAtAll) {
  struct Case {
    const char* what;
    const char* inodes;
  };
  const Case cases[] = {
      {"room for the folder only", "nr_inodes=2"},
      {"room for the folder and its user folder, not the mark", "nr_inodes=3"},
  };
  for (const Case& c : cases) {
    const fs::path temp = work / ("tmp-" + std::string(c.inodes));
    fs::create_directories(temp);
    PrivateMount disk(temp, c.inodes);
    if (!disk.Ok()) GTEST_SKIP() << "no mount namespace for a small disk here";
    Launch launch;
    launch.beforeExec = disk.Enter();
    Child child;
    ASSERT_TRUE(child.Start({"capture", "--example", "9511", "--folder", out.string()},
                            Environment({"TMPDIR=" + temp.string()}), launch));
    const ToolRun run = child.Wait();
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "orvanta_host: cannot make the host's temporary folder")) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "No space left on device\n")) << c.what << "\n" << Shown(run);
    EXPECT_FALSE(Has(run.err, "filesystem error")) << c.what << "\n" << Shown(run);
    EXPECT_EQ(FileNames(disk.Seen(temp)), std::vector<std::string>{}) << c.what;
  }
}

// A full disk under the host folder, where the worker keeps its tile file: a line names the cause and the
// folder, not only the plug-in's box.
TEST_F(CliTest, FullHostFolderIsNamed) {
  const fs::path host = work / "host";
  fs::create_directories(host);
  PrivateMount disk(host, "size=8k");
  if (!disk.Ok()) GTEST_SKIP() << "no mount namespace for a small disk here";
  Launch launch;
  launch.beforeExec = disk.Enter();
  Child child;
  ASSERT_TRUE(child.Start({"capture", "--example", "9511", "--folder", out.string(), "--host-folder", host.string()},
                          Environment(), launch));
  const ToolRun run = child.Wait();
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_TRUE(Has(run.err, "orvanta_host: the disk is full (ENOSPC): no room for the tile file in the host folder " +
                               host.string() + "\n"))
      << Shown(run);
}

// A name the HDR file takes but its preview's longer name does not: the HDR file is made and the run
// succeeds; stdout's second line says that there is no preview, and why.
TEST_F(CliTest, NameTooLongForThePreviewIsSaidOnStdout) {
  const std::string name(250, 'n');
  const ToolRun run = Tool({"capture", "--example", "9511", "--name", name, "--folder", out.string()});
  const fs::path hdr = out / (name + ".hdr");
  ASSERT_EQ(run.status, 0) << Shown(run);
  const std::string first = "HDR file: " + hdr.string() + "\nno preview: ";
  EXPECT_EQ(run.out.substr(0, first.size()), first) << Shown(run);
  EXPECT_TRUE(run.out.size() > first.size() && run.out.back() == '\n' && Count(run.out, "\n") == 2u) << Shown(run);
  EXPECT_TRUE(Has(run.out, "File name too long\n")) << Shown(run);
  ExpectHdrFile(hdr, 3072, 1536);
}

// The certificate of the local service is made in-process: no shell, no openssl program, no source tree.
TEST_F(CliTest, CaptureNeedsNoProgramsOnThePath) {
  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()}, {"PATH=/nonexistent"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_GT(fs::file_size(Cache() / "orvanta" / "test-ca" / "cert.pem"), 0u);
  EXPECT_GT(fs::file_size(Cache() / "orvanta" / "test-ca" / "key.pem"), 0u);
}

// The progress line: its time left counts the save, and the bar never needs more than the terminal has.
TEST(ProgressLineTest, TimeLeftCountsTheSaveAndTheBarFitsTheTerminal) {
  const double column = 95.0 / 26;  // one column of an ordinary 26 x 13 panorama
  struct Case {
    const char* what;
    cli::Progress progress;
    const char* left;
  };
  const Case cases[] = {
      {"nothing yet", {0, 0, 0, 0.2, -1}, "--:-- left"},
      {"half the tiles in 3 s: as long again, and the save", {13 * column, column, 169, 3, -1}, "0:04 left"},
      {"every tile in, the save to come", {95, column, 338, 3, 3}, "0:01 left"},
      {"the save outlasting its estimate", {95, column, 338, 9, 3}, "saving"},
      {"reported", {100, column, 338, 4, 3}, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = cli::DescribeProgress(c.progress);
    EXPECT_EQ(line.substr(line.size() - std::string(c.left).size()), c.left) << line;
    for (int columns : {20, 40, 60, 80, 200}) {
      const std::string bar = cli::ProgressBarLine(c.progress, columns);
      EXPECT_LT(bar.size(), static_cast<size_t>(columns)) << bar;
      EXPECT_EQ(bar.rfind('[', 0) == 0, columns >= 60) << bar;
      EXPECT_TRUE(Has(bar, line) || columns < 60) << bar;
    }
  }
  // Figures far beyond any capture's still leave the last column free.
  const cli::Progress huge{50, column, 123456789012, 0.001, -1};
  for (int columns : {20, 60, 80}) EXPECT_LT(cli::ProgressBarLine(huge, columns).size(), static_cast<size_t>(columns));
}

// --- the other commands ---

TEST_F(CliTest, LayoutPrintsTheDialog) {
  struct Case {
    const char* dialog;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"main", {"dialog 1036834 \"Orvanta\"\n", "button 9007 \"CREATE HDR FILE\"", "slider 9013"}},
      {"examples", {"dialog 1036882 \"Orvanta Examples\"\n", "item 9106 \"Underwater\"", "custom 9520"}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool({"layout", c.dialog});
    EXPECT_EQ(run.status, 0) << c.dialog << "\n" << Shown(run);
    for (const std::string& text : c.expected)
      EXPECT_NE(run.out.find(text), std::string::npos) << c.dialog << ": " << text << "\n" << Shown(run);
  }
}

TEST_F(CliTest, ExamplesListsEveryCategoryWithItsExamples) {
  const ToolRun run = Tool({"examples"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  for (const char* category : {"9106 Underwater\n", "9107 Nature\n", "9108 Architecture\n", "9109 Inside\n"})
    EXPECT_NE(run.out.find(category), std::string::npos) << category << "\n" << Shown(run);
  for (int id = 9502; id <= 9525; ++id) {
    const std::string line = "\n  " + std::to_string(id) + " ";
    const size_t first = run.out.find(line);
    EXPECT_NE(first, std::string::npos) << id << "\n" << Shown(run);
    EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << id << " listed twice";
  }
  // The browser's own titles, which differ from the main dialog's for some examples.
  EXPECT_NE(run.out.find("\n  9518 Versailles\n"), std::string::npos) << Shown(run);
  EXPECT_NE(run.out.find("\n  9522 Hadron_Collider_CERN\n"), std::string::npos) << Shown(run);
  // Listed under its category: Scott's Hut is "Inside".
  EXPECT_GT(run.out.find("  9521 Scott's Hut"), run.out.find("9109 Inside")) << Shown(run);
}

TEST_F(CliTest, SkyRigPrintsOrSavesTheDocument) {
  const ToolRun printed = Tool({"sky-rig"});
  ASSERT_EQ(printed.status, 0) << Shown(printed);
  EXPECT_NE(printed.out.find("OV_HDRI"), std::string::npos) << Shown(printed);

  const fs::path saved = work / "rig.json";
  const ToolRun run = Tool({"sky-rig", "--save", saved.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(run.out, "document: " + saved.string() + "\n");
  const std::string document = ReadFile(saved);
  EXPECT_NE(document.find("OV_HDRI"), std::string::npos) << document;
  EXPECT_NE(document.find("Versailles.hdr"), std::string::npos) << document;
}

// stdout carries what a command gives and nothing else, so `orvanta_host sky-rig > rig.json` is a JSON file;
// the plug-in's console lines go to stderr.
TEST_F(CliTest, StdoutHoldsOnlyWhatTheCommandGives) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const std::string&)> isData;
  };
  const Case cases[] = {
      {{"sky-rig"}, [](const std::string& data) { return nlohmann::json::accept(data); }},
      {{"layout", "main"}, [](const std::string& data) { return data.rfind("dialog 1036834 \"Orvanta\"\n", 0) == 0; }},
      {{"examples"}, [](const std::string& data) { return data.rfind("9107 Nature\n  9508 Colorado River\n", 0) == 0; }},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << Shown(run);
    EXPECT_TRUE(c.isData(run.out)) << c.args[0] << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "console: Orvanta initialized.\n")) << c.args[0] << "\n" << Shown(run);
  }
}

// Like the plug-in's HDR file, an existing document is replaced only on an explicit Yes; without a
// terminal to ask on, the refusal names the option.
TEST_F(CliTest, SkyRigSaveReplacesAnExistingFileOnlyWhenTold) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    int status;
    bool replaced;
    bool namesOverwrite;
  };
  const Case cases[] = {
      {"no flag, stdin not a terminal", {}, 1, false, true},
      {"--no-overwrite", {"--no-overwrite"}, 1, false, false},
      {"--overwrite", {"--overwrite"}, 0, true, false},
  };
  const fs::path file = work / "rig.json";
  for (const Case& c : cases) {
    WriteFile(file, "old");
    std::vector<std::string> args{"sky-rig", "--save", file.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << Shown(run);
    EXPECT_EQ(ReadFile(file) != "old", c.replaced) << c.what;
    EXPECT_EQ(Has(run.err, "Give --overwrite to replace it."), c.namesOverwrite) << c.what << "\n" << Shown(run);
    EXPECT_EQ(Has(run.err, "console:"), c.replaced) << c.what << ": the plug-in starts only to save";
  }
}

// A save that fails costs nothing: an existing document stays as it was, a new one is not left empty, no
// temporary file stays, and the line names the cause.
TEST_F(CliTest, SkyRigSaveThatFailsKeepsTheOldDocument) {
  struct Case {
    const char* what;
    bool existing;
    bool fullDisk;  // a disk with no room; otherwise a file size limit of 0 (`ulimit -f 0`)
    const char* cause;
  };
  const Case cases[] = {
      {"a replaced document, ulimit -f 0", true, false, "File too large"},
      {"a new document, ulimit -f 0", false, false, "File too large"},
      {"a replaced document, a full disk", true, true, "No space left on device"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = work / ("docs" + std::to_string(++n));
    fs::create_directories(folder);
    const fs::path file = folder / "rig.json";
    if (c.existing) {
      ASSERT_TRUE(WriteFile(file, "old"));
    }
    const std::string path = file.string();
    Launch launch;
    if (c.fullDisk) {
      launch.beforeExec = [folder = folder.string(), path] {
        // A disk of one page in the tool's own view of the file systems, and the old document fills it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k") != 0)
          return false;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 && write(fd, "old", 3) == 3 && close(fd) == 0;
      };
    } else {
      launch.beforeExec = [] {
        const rlimit none{0, 0};
        return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &none) == 0;
      };
    }
    Child child;
    ASSERT_TRUE(child.Start({"sky-rig", "--save", path, "--overwrite"}, Environment(), launch));
    const ToolRun run = child.Wait();
    if (run.status == 126 && c.fullDisk) {
      std::cout << c.what << ": skipped, no mount namespace for a small disk here\n";
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "orvanta_host: cannot save the document: cannot write '" + path + "': " + c.cause + "\n"))
        << c.what << "\n" << Shown(run);
    EXPECT_EQ(run.out, "") << c.what;
    if (c.fullDisk) continue;  // its files were in the tool's own view only
    EXPECT_EQ(FileNames(folder), c.existing ? std::vector<std::string>{"rig.json"} : std::vector<std::string>{})
        << c.what;
    if (c.existing) {
      EXPECT_EQ(ReadFile(file), "old") << c.what;
    }
  }
}

// --- help and errors ---

TEST_F(CliTest, HelpDescribesTheToolAndEachCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"--help"}, "usage: orvanta_host COMMAND"},
      {{"--help"}, "  141  stdout's reader has gone\n"},
      {{"capture", "--help"}, "--url ADDRESS"},
      {{"examples", "--help"}, "usage: orvanta_host examples"},
      {{"sky-rig", "-h"}, "--save FILE"},
      {{"layout", "--help"}, "usage: orvanta_host layout main|examples"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << Shown(run);
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.args[0] << "\n" << Shown(run);
    EXPECT_EQ(run.err, "") << c.args[0];
  }
}

// A call that cannot be right stops before anything starts (no service, no plug-in), with the reason and
// the usage.
TEST_F(CliTest, BadCallExitsWithUsage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* reason;
  };
  const fs::path split = work / "out\nx";
  fs::create_directories(split);
  const Case cases[] = {
      {"no command", {}, "no command given"},
      {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
      {"unknown option", {"capture", "--bogus"}, "unknown option --bogus"},
      {"neither address nor example", {"capture", "--name", "x"}, "either --url ADDRESS or --example ID"},
      {"address and example", {"capture", "--url", "x", "--name", "x", "--example", "9518"},
       "give only one of --url ADDRESS and --example ID"},
      {"address without a name", {"capture", "--url", Address("test-ordinary")}, "--url needs --name NAME"},
      {"example out of range", {"capture", "--example", "9526"}, "--example takes an example id"},
      {"value missing at the end", {"capture", "--url"}, "--url needs a value"},
      {"value missing before the next option", {"capture", "--url", "--name", "x"}, "--url needs a value"},
      {"option of another command", {"layout", "main", "--save", "x"}, "--save is no option of layout"},
      {"both overwrite answers", {"capture", "--example", "9518", "--overwrite", "--no-overwrite"}, "exclude"},
      {"both overwrite answers to sky-rig", {"sky-rig", "--save", "x", "--overwrite", "--no-overwrite"}, "exclude"},
      {"layout of no dialog", {"layout"}, "layout needs 'main' or 'examples'"},
      {"layout of an unknown dialog", {"layout", "sideways"}, "not 'sideways'"},
      {"unknown service", {"--service", "moon", "examples"}, "--service takes 'local' or 'internet'"},
      {"an empty address after =", {"capture", "--url=", "--name", "x"}, "--url needs an address, not an empty value"},
      {"an empty address", {"capture", "--url", "", "--name", "x"}, "--url needs an address, not an empty value"},
      // The name is a file name: the plug-in would join a path in it to the folder and write outside it.
      {"a name that climbs", {"capture", "--example", "9511", "--name", "../escape"},
       "--name takes a file name, not '../escape'; --folder DIR chooses the folder"},
      {"a name with a folder", {"capture", "--example", "9511", "--name", "sub/x"}, "not 'sub/x'; --folder DIR"},
      {"the name .", {"capture", "--example", "9511", "--name", "."}, "not '.'; --folder DIR"},
      {"the name ..", {"capture", "--example", "9511", "--name", ".."}, "not '..'; --folder DIR"},
      // An empty value would otherwise read as the option not given.
      {"an empty folder after =", {"capture", "--example", "9511", "--folder="}, "--folder needs a folder, not an empty value"},
      {"an empty folder", {"capture", "--example", "9511", "--folder", ""}, "--folder needs a folder, not an empty value"},
      {"an empty host folder", {"examples", "--host-folder="}, "--host-folder needs a folder, not an empty value"},
      {"an empty document file", {"sky-rig", "--save="}, "--save needs a file name, not an empty value"},
      // An id is digits only.
      {"an id after a blank", {"capture", "--example", " 9518"}, "--example takes an example id"},
      {"an id with a sign", {"capture", "--example", "+9518"}, "--example takes an example id"},
      {"an id before a blank", {"capture", "--example", "9518 "}, "--example takes an example id"},
      // Each reaches stdout in a path (the HDR file's or the document's), which is one line.
      {"a name with a newline", {"capture", "--example", "9511", "--name", "a\nb"},
       "--name takes no control characters, and its value has 0x0a"},
      {"a name with a delete", {"capture", "--example", "9511", "--name", "a\x7f"}, "its value has 0x7f"},
      {"a folder with a newline", {"capture", "--example", "9511", "--folder", split.string()},
       "--folder takes no control characters, and its value has 0x0a"},
      {"a host folder with a newline", {"capture", "--example", "9511", "--host-folder", split.string()},
       "--host-folder takes no control characters, and its value has 0x0a"},
      {"a document file with a tab", {"sky-rig", "--save", (work / "rig\t.json").string()},
       "--save takes no control characters, and its value has 0x09"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, c.reason)) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, "usage: orvanta_host")) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
  EXPECT_FALSE(fs::exists(Cache())) << "nothing was started, so nothing was cached";
}

// Set-up problems are found before anything starts, and every folder named on the command line follows one
// rule: it must exist (it is not made), be a folder and be writable.
TEST_F(CliTest, SetUpProblemsAreClearErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* reason;
    std::vector<std::string> env = {};
  };
  fs::create_directories(work / "empty-plugin");
  WriteFile(work / "a-file", "not a folder\n");
  const std::string missing = (work / "none" / "deep").string();
  const DeepFolder deep(work);
  const Case cases[] = {
      {"missing plug-in folder", {"--plugin", missing, "layout", "main"}, "plug-in folder not found"},
      {"plug-in folder without the module", {"--plugin", (work / "empty-plugin").string(), "examples"},
       "no OrvantaHDR.so"},
      {"missing output folder", {"capture", "--example", "9511", "--folder", missing},
       "the output folder does not exist"},
      {"output folder that is a file", {"capture", "--example", "9511", "--folder", (work / "a-file").string()},
       "the output folder is not a folder"},
      {"missing host folder", {"capture", "--example", "9511", "--host-folder", missing},
       "the host folder does not exist"},
      {"host folder that is a file", {"examples", "--host-folder", (work / "a-file").string()},
       "the host folder is not a folder"},
      {"sky-rig document in a missing folder", {"sky-rig", "--save", missing + "/rig.json"},
       "the folder of the --save file does not exist"},
      {"sky-rig document that is a folder", {"sky-rig", "--save", work.string()}, "--save names a folder"},
      {"TMPDIR pointing nowhere", {"capture", "--example", "9511", "--folder", out.string()},
       "the folder TMPDIR names does not exist", {"TMPDIR=" + missing}},
      // An empty TMPDIR counts as unset, so TMP is next.
      {"TMP pointing nowhere", {"layout", "main"}, "the folder TMP names does not exist", {"TMPDIR=", "TMP=" + missing}},
      {"TMPDIR longer than PATH_MAX", {"layout", "main"}, "longer than PATH_MAX (4096)", {"TMPDIR=" + deep.Path()}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args, c.env);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_TRUE(Has(run.err, c.reason)) << c.what << "\n" << Shown(run);
    EXPECT_FALSE(Has(run.err, "box:")) << c.what << ": nothing is pressed";
    EXPECT_FALSE(Has(run.err, "local imagery service")) << c.what << ": the service does not start";
    EXPECT_FALSE(fs::exists(work / "none")) << c.what << ": a missing folder is not made";
  }
}

// An empty TMPDIR is taken as unset, as POSIX tools take it: the host's temporary folder goes to /tmp.
TEST_F(CliTest, EmptyTmpdirCountsAsUnset) {
  const ToolRun run = Tool({"layout", "main"}, {"TMPDIR="});
  EXPECT_EQ(run.status, 0) << Shown(run);
  EXPECT_TRUE(Has(run.out, "dialog ")) << Shown(run);
}

// Without XDG_CACHE_HOME and HOME there is no cache folder: said before anything starts, with what to set.
// --host-folder takes the place of the default host folder, but not of the local service's certificate.
TEST_F(CliTest, NoCacheFolderIsSaidBeforeAnythingStarts) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  };
  const fs::path host = work / "host";
  fs::create_directories(host);
  std::vector<std::string> env = Environment();
  env.erase(std::remove_if(env.begin(), env.end(),
                           [](const std::string& entry) {
                             return entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CACHE_HOME=", 0) == 0;
                           }),
            env.end());
  const Case cases[] = {
      {"the default host folder", {"layout", "main"},
       "neither XDG_CACHE_HOME nor HOME is set, and the default host folder is in the cache folder under one of "
       "them; set XDG_CACHE_HOME or HOME, or give --host-folder DIR\n"},
      {"the local service's certificate",
       {"capture", "--example", "9511", "--folder", out.string(), "--host-folder", host.string()},
       "neither XDG_CACHE_HOME nor HOME is set, and the local imagery service keeps its certificate in the cache "
       "folder under one of them; set XDG_CACHE_HOME or HOME\n"},
  };
  for (const Case& c : cases) {
    Child child;
    ASSERT_TRUE(child.Start(c.args, env));
    const ToolRun run = child.Wait();
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_EQ(run.err, std::string("orvanta_host: ") + c.said) << c.what << "\n" << Shown(run);
    EXPECT_EQ(FileNames(host), std::vector<std::string>{}) << c.what << ": the host folder was not taken";
  }
  Child child;
  ASSERT_TRUE(child.Start({"layout", "main", "--host-folder", host.string()}, env));
  const ToolRun run = child.Wait();
  EXPECT_EQ(run.status, 0) << "a host folder is all layout needs\n" << Shown(run);
}

}  // namespace
