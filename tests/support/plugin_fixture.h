// Fixtures for tests of the real module in the headless host, optionally against the local imagery
// service. Each test gets a fresh host (its own folder of kind 8) and, for captures, a service on free
// loopback ports that the HTTP kit reaches through connect-to with the test certificate.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ge_host_table.h"
#include "headless_host.h"
#include "imagery_service.h"
#include "orvanta_testing/files.h"
#include "orvanta_testing/hang_guard.h"
#include "orvanta_testing/temp_folder.h"
#include "plugin_driver.h"

namespace orvanta_test {

namespace fs = std::filesystem;

// The tests write the plug-in's ids, texts and example table out themselves on purpose, rather than take
// them from ids/include/orvanta_ids.h or the example table: they pin the values a user and the host see,
// so a changed id fails a test instead of moving the tests along with it.
constexpr int32_t kMainCommand = 1036834;
constexpr int32_t kExamplesCommand = 1036882;
constexpr int32_t kShiftCtrl = 3;
constexpr int32_t kKeyButton = GE_FOURCC('b', 'u', 't', 't');   // an image element acts as a button
constexpr int32_t kKeyTooltip = GE_FOURCC('t', 't', 'i', 'p');

// The main dialog's gadgets and menu items, as a user finds them.
constexpr int32_t kBanner = 9003;
constexpr int32_t kMenuAbout = 9004;
constexpr int32_t kMenuHelp = 9005;
constexpr int32_t kEditUrl = 9006;
constexpr int32_t kButtonCreate = 9007;
constexpr int32_t kButtonMap = 9008;
constexpr int32_t kButtonClear = 9009;
constexpr int32_t kButtonSkyRig = 9011;
constexpr int32_t kButtonExamples = 9012;
constexpr int32_t kProgress = 9013;
constexpr int32_t kEditName = 9014;
constexpr int32_t kOutputLocation = 9015;

// Message boxes: the warning and Yes/No styles, and the answer Yes.
constexpr int32_t kBoxWarning = 48;
constexpr int32_t kBoxYesNo = 36;
constexpr int32_t kAnswerYes = 6;
const char* const kPanoramaError = "Error constructing panorama.\nPlease consult manual.";
const char* const kReportPrefix = "HDR Panorama created.\nStored at ";  // the saved file's path follows

using orvanta_testing::HangGuard;
using orvanta_testing::ReadFile;
using orvanta_testing::WriteFile;

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

inline bool StartsWithAny(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// A host with the plug-in loaded and started, and a driver that uses its dialogs as a person does. `work`
// is a fresh folder: work/user is the host's folder of kind 8 (so work/user/OrvantaHdr is the working
// folder) and work/out is a place for output files.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workFolder = std::make_unique<orvanta_testing::TempFolder>("test");
    work = workFolder->path();
    ASSERT_FALSE(work.empty());
    fs::create_directories(work / "user");
    fs::create_directories(work / "out");
    host = std::make_unique<hh::HeadlessHost>();
    driver = std::make_unique<plugin_driver::Driver>(*host);
    host->SetHostFolder(8, (work / "user").string());
    if (!loadAndStart) return;
    std::string error;
    ASSERT_TRUE(host->Load(ORVANTA_PLUGIN_DIR, error)) << error;
    ASSERT_EQ(host->Start(), 1);
  }

  void TearDown() override {
    if (host) host->Unload();
    driver.reset();
    host.reset();
    workFolder.reset();
  }

  hh::DialogView* OpenMainDialog() { return driver->OpenMainDialog(); }

  // Waits (the hang guard at most) for the end of the capture that the driver's last press started. A
  // failure says how it ended instead, with every box it showed.
  ::testing::AssertionResult CaptureEndsAs(plugin_driver::CaptureEnd::How expected,
                                           const std::function<void()>& eachRound = {}) {
    const plugin_driver::CaptureEnd end = driver->WaitForEnd(HangGuard(), eachRound);
    if (end.how == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the capture " << plugin_driver::Describe(end);
  }
  ::testing::AssertionResult WaitForReport(const std::function<void()>& eachRound = {}) {
    return CaptureEndsAs(plugin_driver::CaptureEnd::How::Reported, eachRound);
  }

  bool loadAndStart = true;
  std::unique_ptr<orvanta_testing::TempFolder> workFolder;
  fs::path work;
  std::unique_ptr<hh::HeadlessHost> host;
  std::unique_ptr<plugin_driver::Driver> driver;
};

// PluginTest plus the local imagery service, which the kit reaches through the environment.
class CaptureTest : public PluginTest {
 protected:
  void SetUp() override {
    service = std::make_unique<imagery::Service>(std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem",
                                                 std::string(ORVANTA_TEST_CA_DIR) + "/key.pem");
    // Rendering the synthetic tiles is most of a capture test's time under the sanitizers; the tests of
    // one build share them, each rendered once.
    service->SetTileFolder(ORVANTA_TEST_TILE_DIR);
    ASSERT_TRUE(service->Start());
    setenv("ORVANTA_KIT_CA_FILE", (std::string(ORVANTA_TEST_CA_DIR) + "/cert.pem").c_str(), 1);
    setenv("ORVANTA_KIT_CONNECT_TO", service->ConnectToSpec().c_str(), 1);
    PluginTest::SetUp();
  }

  void TearDown() override {
    PluginTest::TearDown();
    if (service) service->Stop();
    service.reset();
    unsetenv("ORVANTA_KIT_CONNECT_TO");
    unsetenv("ORVANTA_KIT_CA_FILE");
  }

  std::unique_ptr<imagery::Service> service;
};

}  // namespace orvanta_test
