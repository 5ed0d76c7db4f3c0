// c4d_main of the real module in the headless host: the answers to each action, the checks of the first
// load, load counting, and what the start prints and registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "headless_host.h"
#include "plugin_fixture.h"

namespace orvanta_test {
namespace {

const std::vector<std::string> kStartUpLines = {"Orvanta initialized.", "Orvanta Examples initialized."};

void* Wide(intptr_t value) { return reinterpret_cast<void*>(value); }

class EntryTest : public PluginTest {
 protected:
  void SetUp() override {
    loadAndStart = false;
    PluginTest::SetUp();
  }

  ::testing::AssertionResult LoadShared() {
    std::string error;
    if (!host->Load(ORVANTA_PLUGIN_DIR, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }

  int32_t LoadAction(intptr_t apiVersion, const char* path) {
    return host->CallEntry(1, Wide(apiVersion), const_cast<GeHostTable*>(host->Table()),
                           const_cast<char*>(path));
  }
};

TEST_F(EntryTest, AnswersEachAction) {
  ASSERT_TRUE(LoadShared());
  ASSERT_EQ(host->Start(), 1);
  struct Case {
    const char* what;
    int32_t action;
    intptr_t p1;
    void* p2;
    int32_t expected;
  };
  // The data argument of a message is never read, so a pointer to nothing is harmless.
  void* junk = Wide(0x10);
  const Case cases[] = {
      {"query", 4, 0, nullptr, 5},
      {"message 0", 6, 0, junk, 1},
      {"message 1 (resources)", 6, 1, nullptr, 1},
      {"message 1 in the low 32 bits", 6, (intptr_t{1} << 32) | 1, nullptr, 1},
      {"message 2", 6, 2, junk, -1},
      {"message -1", 6, -1, junk, -1},
      {"message 1036834", 6, 1036834, junk, -1},
      {"action 0", 0, 0, nullptr, -1},
      {"action 5", 5, 0, nullptr, -1},
      {"action 7", 7, 0, nullptr, -1},
      {"action -1", -1, 0, nullptr, -1},
      {"action 1000", 1000, 0, nullptr, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host->CallEntry(c.action, Wide(c.p1), c.p2, nullptr), c.expected) << c.what;
}

TEST_F(EntryTest, MessageOneLoadsTheResourcesOfThePluginFolder) {
  ASSERT_TRUE(LoadShared());
  ASSERT_EQ(host->Start(), 1);
  EXPECT_EQ(host->Message(1, nullptr), 1);
  const auto folders = host->LoadedResourceFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::path(folders[0]), fs::path(ORVANTA_PLUGIN_DIR));

  host->FailResourceLoading(true);
  EXPECT_EQ(host->Message(1, nullptr), -1);
}

TEST_F(EntryTest, RefusesAnOldHostAtTheFirstLoad) {
  host->SetApiVersion(14999);
  std::string error;
  EXPECT_FALSE(host->Load(ORVANTA_PLUGIN_DIR, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(host->Commands().empty());
}

TEST_F(EntryTest, ChecksVersionAndPathOnTheFirstLoadOnly) {
  ASSERT_TRUE(LoadShared());
  const std::string path = host->ModulePath();
  ASSERT_FALSE(path.empty());

  // While loaded, a further load is only counted: nothing is checked again.
  struct Case {
    const char* what;
    intptr_t apiVersion;
    const char* path;
  };
  const Case later[] = {
      {"old host", 14999, path.c_str()},
      {"no path", 15000, nullptr},
      {"empty path", 15000, ""},
  };
  for (const Case& c : later) {
    EXPECT_EQ(LoadAction(c.apiVersion, c.path), 1) << "later load, " << c.what;
    EXPECT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1) << c.what;
  }

  // Undo the host's own load (nothing was started, so no command needs the host): the next load is a
  // first load again, and the checks apply.
  ASSERT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1);
  const Case first[] = {
      {"old host", 14999, path.c_str()},
      {"no path", 15000, nullptr},
      {"empty path", 15000, ""},
  };
  for (const Case& c : first) EXPECT_EQ(LoadAction(c.apiVersion, c.path), -3) << "first load, " << c.what;

  // Balance the host's own load, which its Unload ends.
  EXPECT_EQ(LoadAction(15000, path.c_str()), 1);
}

TEST_F(EntryTest, CountsLoadsAndEndsOnlyAtTheLast) {
  ASSERT_TRUE(LoadShared());
  const std::string path = host->ModulePath();
  ASSERT_EQ(LoadAction(15000, path.c_str()), 1);  // two loads

  ASSERT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1);  // one end: still loaded
  EXPECT_EQ(host->CallEntry(6, Wide(1), nullptr, nullptr), 1) << "the host table must still be kept";
  EXPECT_EQ(host->LoadedResourceFolders().size(), 1u);
  EXPECT_EQ(LoadAction(14999, path.c_str()), 1) << "a later load is not checked";
  ASSERT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1);

  // The second end is the last: EndPlugin runs and the module forgets the host, so the next load is a
  // first load again.
  ASSERT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(LoadAction(14999, path.c_str()), -3);
  EXPECT_EQ(LoadAction(15000, path.c_str()), 1);  // for the host's own Unload
}

TEST_F(EntryTest, AStartedPluginOutlivesAnEndThatIsNotTheLast) {
  ASSERT_TRUE(LoadShared());
  ASSERT_EQ(host->Start(), 1);
  ASSERT_EQ(LoadAction(15000, host->ModulePath().c_str()), 1);
  ASSERT_EQ(host->CallEntry(3, nullptr, nullptr, nullptr), 1);

  EXPECT_TRUE(host->RunCommand(kMainCommand));
  hh::DialogView* dialog = host->FindDialog(kMainCommand);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Title(), "Orvanta");
}

// --- start-up ---

TEST_F(EntryTest, StartRegistersBothCommandsAndPrintsTheirLines) {
  ASSERT_TRUE(LoadShared());
  ASSERT_EQ(host->Start(), 1);
  EXPECT_EQ(host->Console(), kStartUpLines);

  const auto commands = host->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, kMainCommand);
  EXPECT_EQ(commands[0].name, "Orvanta");
  EXPECT_EQ(commands[0].help, "Orvanta");
  EXPECT_EQ(commands[0].info, 0);
  EXPECT_TRUE(commands[0].hasIcon);
  EXPECT_EQ(commands[1].id, kExamplesCommand);
}

// The line of the plug-in's source file `file` (1 = the first) that holds `text`; 0 when none does.
int LineHolding(const std::string& file, const std::string& text) {
  std::istringstream source(ReadFile(fs::path(ORVANTA_SOURCE_DIR) / "source" / file));
  std::string line;
  for (int number = 1; std::getline(source, line); ++number)
    if (line.find(text) != std::string::npos) return number;
  return 0;
}

// Each command object comes from the host's allocator tagged with its own unit's name and the line of its
// registration there, never with a path of the machine that built the module.
TEST_F(EntryTest, CommandObjectsAreTaggedWithTheirUnitAndLine) {
  ASSERT_TRUE(LoadShared());
  ASSERT_EQ(host->Start(), 1);
  const std::vector<hh::AllocationRecord> blocks = host->Allocations();
  const struct {
    const char* unit;
    const char* file;
    const char* call;
  } commands[] = {
      {"orvanta_hdr", "orvanta_hdr.cpp", "RegisterPluginCommand<Orvanta_HDR>("},
      {"hdr_examples", "hdr_examples.cpp", "RegisterPluginCommand<Orvanta_HDR_ExampleS>("},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.unit);
    const int line = LineHolding(c.file, c.call);
    ASSERT_GT(line, 0) << c.call << " not found in " << c.file;
    std::vector<int32_t> lines;
    for (const hh::AllocationRecord& block : blocks)
      if (block.file == c.unit) lines.push_back(block.line);
    EXPECT_EQ(lines, std::vector<int32_t>{line});
  }
  for (const hh::AllocationRecord& block : blocks) EXPECT_EQ(block.file.find('/'), std::string::npos) << block.file;
}

// A module built in any folder is the same file: it names neither the checkout nor the build folder. The
// sanitizers' own reports name source files by their full paths, so an ASan build is exempt.
TEST(ModuleFileTest, HoldsNoPathOfTheSourceOrBuildTree) {
  if (std::string(ORVANTA_SANITIZE) == "address") GTEST_SKIP() << "ASan and UBSan keep full source paths";
  const std::string module = ReadFile(fs::path(ORVANTA_PLUGIN_DIR) / "OrvantaHDR.so");
  ASSERT_FALSE(module.empty());
  for (const std::string folder : {ORVANTA_SOURCE_DIR, ORVANTA_BINARY_DIR}) {
    const size_t at = module.find(folder);
    EXPECT_EQ(at, std::string::npos) << folder << " in: "
                                     << module.substr(at, module.find('\0', at) - at);
  }
}

TEST_F(EntryTest, ARefusedMainRegistrationStopsTheStart) {
  ASSERT_TRUE(LoadShared());
  host->RefuseRegistration(kMainCommand);
  EXPECT_EQ(host->Start(), 0);
  EXPECT_EQ(host->Console(), (std::vector<std::string>{"Error initializing Orvanta"}));
  for (const auto& command : host->Commands()) EXPECT_NE(command.id, kExamplesCommand);
}

TEST_F(EntryTest, AFailedAllocationStopsTheStart) {
  ASSERT_TRUE(LoadShared());
  host->FailNextAllocations(1);
  EXPECT_EQ(host->Start(), 0);
  EXPECT_EQ(host->Console(), (std::vector<std::string>{"Error initializing Orvanta"}));
  EXPECT_TRUE(host->Commands().empty());
}

TEST_F(EntryTest, ARefusedExampleRegistrationKeepsTheMainCommand) {
  ASSERT_TRUE(LoadShared());
  host->RefuseRegistration(kExamplesCommand);
  EXPECT_EQ(host->Start(), 0);
  EXPECT_EQ(host->Console(),
            (std::vector<std::string>{"Orvanta initialized.", "Error initializing Orvanta Examples"}));
  const auto commands = host->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, kMainCommand);
}

class StartUpListingTest : public CopiedPluginTest {};

TEST_F(StartUpListingTest, AMarkerFileListsThePluginFolderFirst) {
  const fs::path marker = plugin / "orvantahdr.log";
  WriteFile(marker, "");  // an empty marker counts like a full one
  ASSERT_TRUE(LoadCopy());

  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(plugin)) {
    const std::string name = entry.path().filename().string();
    expected.push_back(entry.is_directory() ? "Folder: " + name : name);
  }
  const auto console = host->Console();
  ASSERT_EQ(console.size(), expected.size() + 2) << ::testing::PrintToString(console);
  std::vector<std::string> listing(console.begin(), console.begin() + static_cast<long>(expected.size()));
  EXPECT_THAT(listing, ::testing::UnorderedElementsAreArray(expected));
  EXPECT_TRUE(Contains(listing, "Folder: res"));
  EXPECT_TRUE(Contains(listing, "orvantahdr.log"));
  EXPECT_EQ(console[expected.size()], "Orvanta initialized.");
  EXPECT_EQ(console[expected.size() + 1], "Orvanta Examples initialized.");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
}

TEST_F(StartUpListingTest, NoMarkerNoListing) {
  ASSERT_TRUE(LoadCopy());
  EXPECT_EQ(host->Console(), kStartUpLines);
}

// Both commands load the same icon file; each registers without it.
TEST_F(StartUpListingTest, AMissingIconDoesNotStopTheRegistration) {
  fs::remove(plugin / "res" / "tilesIcon.png");
  ASSERT_TRUE(LoadCopy());
  const auto commands = host->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, kMainCommand);
  EXPECT_EQ(commands[1].id, kExamplesCommand);
  for (const auto& command : commands) EXPECT_FALSE(command.hasIcon) << command.id;
  EXPECT_EQ(host->Console(), kStartUpLines);
}

}  // namespace
}  // namespace orvanta_test
