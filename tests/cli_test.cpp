// orvanta_host run as a person runs it: a child process with stdout and stderr captured apart, stdin from
// /dev/null, its own cache folder (the local service's certificate and the default host folder) and an
// output folder of its own.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvanta_testing/files.h"
#include "orvanta_testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Address(const std::string& panoramaId) {
  return "https://www.google.com/maps/@0,0,3a,75y/data=!3m4!1e1!3m2!1s" + panoramaId + "!2e0";
}

using orvanta_testing::ReadFile;
using orvanta_testing::WriteFile;

// What the tool printed, for failure messages.
std::string Shown(const ToolRun& run) {
  return "exit " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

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

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work.empty());
    fs::create_directories(out);
  }

  // The tool's environment is this one without a desktop or a kit set-up of the caller's, and with the
  // cache folder under `work`.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "XDG_CACHE_HOME" || name == "DISPLAY" || name.rfind("ORVANTA_KIT_", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_CACHE_HOME=" + (work / "cache").string());
    return env;
  }

  ToolRun Tool(const std::vector<std::string>& args) const {
    ToolRun run;
    std::vector<std::string> argv{ORVANTA_HOST_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    std::vector<std::string> env = Environment();
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return run;
    }
    // fork rather than posix_spawn: the tool must die with a test that is killed (a ctest time-out), or
    // a capture it waits for would keep it running. Only async-signal-safe calls after the fork.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int devNull = open("/dev/null", O_RDONLY);
      if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(outPipe[1], STDOUT_FILENO) < 0 ||
          dup2(errPipe[1], STDERR_FILENO) < 0)
        _exit(127);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
      close(outPipe[0]);
      close(errPipe[0]);
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return run;
    }

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
  EXPECT_NE(run.out.find("box: HDR Panorama created.\nStored at " + hdr.string() + "\n"), std::string::npos)
      << Shown(run);
  EXPECT_NE(run.out.find("HDR file: " + hdr.string() + "\n"), std::string::npos) << Shown(run);
  EXPECT_NE(run.out.find("preview: " + (out / "ordinary.preview.png").string() + "\n"), std::string::npos)
      << Shown(run);
  // Not a terminal: the progress comes as plain lines, ending at the report.
  EXPECT_NE(run.out.find("progress:  10%"), std::string::npos) << Shown(run);
  EXPECT_NE(run.out.find("progress: 100%  338 tiles"), std::string::npos) << Shown(run);
  EXPECT_EQ(run.err, "");
  ExpectHdrFile(hdr, 13312, 6656);
  ExpectPreview(out / "ordinary.preview.png", 1024, 512);
}

TEST_F(CliTest, CaptureByExampleGoesThroughTheBrowserAndTakesItsName) {
  // A small user-content example (6 x 3 tiles): its probes go over HTTPS to the local service.
  const ToolRun run = Tool({"capture", "--example", "9511", "--folder", out.string()});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_NE(run.out.find("name: Jasper\n"), std::string::npos) << Shown(run);
  EXPECT_NE(run.out.find("HDR file: " + (out / "Jasper.hdr").string() + "\n"), std::string::npos) << Shown(run);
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
  EXPECT_NE(run.out.find("console: Example chossen: 9511\n"), std::string::npos) << Shown(run);
  EXPECT_NE(run.out.find("console: Download succesvol.\n"), std::string::npos) << Shown(run);
}

TEST_F(CliTest, CaptureWithoutFolderWritesWhereTheDialogProposes) {
  const fs::path hostFolder = work / "host";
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
      {"name missing", {"--url", Address("test-ordinary")}, "HDR Name not given."},
      {"short address", {"--url", "https://x", "--name", "short"}, "Invalid url."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"capture", "--folder", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Shown(run);
    EXPECT_NE(run.out.find(std::string("box: ") + c.box + "\n"), std::string::npos) << c.what << "\n" << Shown(run);
    EXPECT_EQ(run.out.find("progress:"), std::string::npos) << c.what;
    EXPECT_TRUE(fs::is_empty(out)) << c.what;
  }
}

TEST_F(CliTest, FailedCaptureShowsTheWorkersBoxAndFails) {
  // Zoom 5 fails, the fallback to zoom 4 as well at its first tile.
  const ToolRun run = Tool({"capture", "--url", Address("no-such-panorama"), "--name", "missing", "--folder",
                            out.string()});
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_NE(run.out.find("box: Error constructing panorama.\nPlease consult manual.\n"), std::string::npos)
      << Shown(run);
  EXPECT_EQ(run.out.find("HDR file:"), std::string::npos) << Shown(run);
}

// Guards the answer to "File already exists.": only an explicit Yes goes on; without a terminal the
// question is answered No.
TEST_F(CliTest, OverwriteQuestionIsAnsweredByFlagOrNo) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    const char* answer;
    bool captureStarts;
  };
  const Case cases[] = {
      {"--no-overwrite", {"--no-overwrite"}, "answer: No\n", false},
      {"no flag, stdin not a terminal", {}, "answer: No\n", false},
      {"--overwrite", {"--overwrite"}, "answer: Yes\n", true},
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
    EXPECT_NE(run.out.find("box: File already exists.\n\rContinue Y/N\n"), std::string::npos)
        << c.what << "\n" << Shown(run);
    EXPECT_NE(run.out.find(c.answer), std::string::npos) << c.what << "\n" << Shown(run);
    EXPECT_EQ(run.out.find("box: Error constructing panorama.") != std::string::npos, c.captureStarts)
        << c.what << "\n" << Shown(run);
    EXPECT_EQ(ReadFile(existing), "old") << c.what;
  }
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
  const std::string document = ReadFile(saved);
  EXPECT_NE(document.find("OV_HDRI"), std::string::npos) << document;
  EXPECT_NE(document.find("Versailles.hdr"), std::string::npos) << document;
}

// --- help and errors ---

TEST_F(CliTest, HelpDescribesTheToolAndEachCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"--help"}, "usage: orvanta_host COMMAND"},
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

// A call that cannot be right stops before anything is loaded, with the reason and the usage.
TEST_F(CliTest, BadCallExitsWithUsage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {"no command", {}, "no command given"},
      {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
      {"unknown option", {"capture", "--bogus"}, "unknown option --bogus"},
      {"neither address nor example", {"capture", "--name", "x"}, "either --url ADDRESS or --example ID"},
      {"address and example", {"capture", "--url", "x", "--example", "9518"}, "either --url ADDRESS or --example ID"},
      {"example out of range", {"capture", "--example", "9526"}, "--example takes an example id"},
      {"value missing", {"capture", "--url"}, "--url needs a value"},
      {"option of another command", {"layout", "main", "--save", "x"}, "--save is no option of layout"},
      {"both overwrite answers", {"capture", "--example", "9518", "--overwrite", "--no-overwrite"}, "exclude"},
      {"layout of no dialog", {"layout"}, "layout needs 'main' or 'examples'"},
      {"layout of an unknown dialog", {"layout", "sideways"}, "not 'sideways'"},
      {"unknown service", {"--service", "moon", "examples"}, "--service takes 'local' or 'internet'"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << "\n" << Shown(run);
    EXPECT_NE(run.err.find("usage: orvanta_host"), std::string::npos) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

TEST_F(CliTest, SetUpProblemsAreClearErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* reason;
  };
  fs::create_directories(work / "empty-plugin");
  const Case cases[] = {
      {"missing plug-in folder", {"--plugin", (work / "none").string(), "layout", "main"}, "plug-in folder not found"},
      {"plug-in folder without the module", {"--plugin", (work / "empty-plugin").string(), "examples"},
       "no OrvantaHDR.so"},
      {"missing output folder", {"capture", "--example", "9511", "--folder", (work / "none").string()},
       "the output folder does not exist"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Shown(run);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << "\n" << Shown(run);
    EXPECT_EQ(run.out.find("box:"), std::string::npos) << c.what << ": nothing is pressed";
  }
}

}  // namespace
