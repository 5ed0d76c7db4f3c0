// The module entry: the load checks (version, path, every entry of the host table), load counting,
// and forwarding to the plug-in's hooks, which this test defines.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ge_sdk.h"

// The test drives the entry directly, as the host would.
extern "C" int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3);

namespace {

// Shared with the hooks at the end of the file: the tests set the answers and the hooks record
// what reached them.
struct HookLog {
  int32_t startAnswer = 1;
  int32_t starts = 0;
  int32_t ends = 0;
  int32_t messageId = 0;
  void* messageData = nullptr;
  bool messageAnswer = true;
  bool messageThrows = false;
};
HookLog g_hooks;
std::vector<std::string> g_console;

void RecordConsole(const char* line) { g_console.emplace_back(line); }
// Cast into every entry, so any entry the load check calls besides console_print records a
// failure.
void NeverCalled() { ADD_FAILURE() << "the load check called an entry other than console_print"; }

// Every entry non-null; none but console_print may be called by the load check.
GeHostTable CompleteTable() {
  // Zero-initialised, so members not set below start as null.
  GeHostTable table{};
  table.size = sizeof(GeHostTable);
  table.version = GE_HOST_TABLE_VERSION;
// Filling from the same list the table is declared from means an entry added there is covered here
// too.
#define GE_FILL_ENTRY(result, name, parameters) table.name = reinterpret_cast<decltype(table.name)>(&NeverCalled);
  GE_HOST_TABLE_ENTRIES(GE_FILL_ENTRY)
#undef GE_FILL_ENTRY
  table.console_print = &RecordConsole;
  return table;
}

// The entries' names in table order, from the list the table is made of; the last one is what a table one
// entry short lacks.
constexpr const char* kEntryNames[] = {
#define GE_ENTRY_NAME(result, name, parameters) #name,
    GE_HOST_TABLE_ENTRIES(GE_ENTRY_NAME)
#undef GE_ENTRY_NAME
};
// Used by the "one entry short" and "null last entry" cases.
const char* const kLastEntry = kEntryNames[std::size(kEntryNames) - 1];

void* Api(intptr_t version) { return reinterpret_cast<void*>(version); }
char kModulePath[] = "/opt/host/plugins/OrvantaHDR/OrvantaHDR.so";

// c4d_main takes void*, so the const table has to be cast to pass through it.
int32_t LoadWith(intptr_t version, const GeHostTable* table, char* path) {
  return c4d_main(GE_ACTION_LOAD, Api(version), const_cast<GeHostTable*>(table), path);
}

class EntryTest : public ::testing::Test {
 protected:
  // The loaded table is module-wide state, so each test checks that the one before it ended the
  // load.
  void SetUp() override {
    g_hooks = HookLog();
    g_console.clear();
    ASSERT_EQ(GeHost(), nullptr) << "a previous test left the module loaded";
  }
};

TEST_F(EntryTest, LoadKeepsTheTableAndThePluginFolder) {
  const GeHostTable table = CompleteTable();
  ASSERT_EQ(LoadWith(GE_HOST_API_VERSION, &table, kModulePath), 1);
  EXPECT_EQ(GeHost(), &table);
  EXPECT_EQ(ToUtf8(ToText(GePluginFolder())), "/opt/host/plugins/OrvantaHDR");
  EXPECT_TRUE(g_console.empty());
  EXPECT_EQ(c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_hooks.ends, 1);
  EXPECT_EQ(GeHost(), nullptr);
  // With the path freed, GePluginFolder parses null text and gets an empty path.
  EXPECT_EQ(ToUtf8(ToText(GePluginFolder())), "") << "the path is forgotten with the table";
}

struct RejectCase {
  const char* what;
  intptr_t version;
  bool withTable;
  const char* nulledEntry;  // nullptr: none
  size_t size;              // 0: the full size
  char* path;
  std::vector<std::string> console;
};

char kEmptyPath[] = "";

TEST_F(EntryTest, FirstLoadRejectsWhatItCannotWorkWith) {
  // Each case expects the same refusal, -3. "header only" fails before any entry is read, so
  // nothing is printed. "older host" stops its size at merge_scene, making that the first entry
  // reported missing. A null console_print leaves no way to report, so nothing is printed either.
  const std::vector<RejectCase> cases = {
      {"old API", GE_HOST_API_VERSION - 1, true, nullptr, 0, kModulePath, {}},
      {"null path", GE_HOST_API_VERSION, true, nullptr, 0, nullptr, {}},
      {"empty path", GE_HOST_API_VERSION, true, nullptr, 0, kEmptyPath, {}},
      {"null table", GE_HOST_API_VERSION, false, nullptr, 0, kModulePath, {}},
      {"header only", GE_HOST_API_VERSION, true, nullptr, offsetof(GeHostTable, console_print), kModulePath, {}},
      {"older host", GE_HOST_API_VERSION, true, nullptr, offsetof(GeHostTable, merge_scene), kModulePath,
       {"Host table lacks merge_scene"}},
      {"one entry short", GE_HOST_API_VERSION, true, nullptr, sizeof(GeHostTable) - 1, kModulePath,
       {std::string("Host table lacks ") + kLastEntry}},
      {"null image_load", GE_HOST_API_VERSION, true, "image_load", 0, kModulePath,
       {"Host table lacks image_load"}},
      {"null last entry", GE_HOST_API_VERSION, true, kLastEntry, 0, kModulePath,
       {std::string("Host table lacks ") + kLastEntry}},
      {"null console_print", GE_HOST_API_VERSION, true, "console_print", 0, kModulePath, {}},
  };
  for (const auto& c : cases) {
    g_console.clear();
    GeHostTable table = CompleteTable();
    // A non-zero size shortens the table as a host with fewer entries would.
    if (c.size != 0) table.size = static_cast<uint32_t>(c.size);
    if (c.nulledEntry != nullptr) {
      const std::string entry = c.nulledEntry;
// Only the entry whose name matches is nulled.
#define GE_NULL_ENTRY(result, name, parameters) if (entry == #name) table.name = nullptr;
      GE_HOST_TABLE_ENTRIES(GE_NULL_ENTRY)
#undef GE_NULL_ENTRY
    }
    EXPECT_EQ(LoadWith(c.version, c.withTable ? &table : nullptr, c.path), -3) << c.what;
    EXPECT_EQ(g_console, c.console) << c.what;
    // A refused load must leave no table behind.
    EXPECT_EQ(GeHost(), nullptr) << c.what;
  }
  // With no load counted, the end returns early without calling EndPlugin.
  EXPECT_EQ(c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr), 1) << "an end without a load is harmless";
  EXPECT_EQ(g_hooks.ends, 0);
}

TEST_F(EntryTest, OnlyTheLastEndEndsThePlugin) {
  const GeHostTable table = CompleteTable();
  ASSERT_EQ(LoadWith(GE_HOST_API_VERSION, &table, kModulePath), 1);
  // Only the first load is checked, so arguments that would be refused are accepted here.
  EXPECT_EQ(LoadWith(0, nullptr, nullptr), 1) << "later loads are counted, not checked";
  EXPECT_EQ(GeHost(), &table) << "later loads keep the first table";
  EXPECT_EQ(c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_hooks.ends, 0);
  EXPECT_EQ(GeHost(), &table);
  EXPECT_EQ(c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_hooks.ends, 1);
  EXPECT_EQ(GeHost(), nullptr);
}

TEST_F(EntryTest, ForwardsStartQueryAndMessages) {
  const GeHostTable table = CompleteTable();
  ASSERT_EQ(LoadWith(GE_HOST_API_VERSION, &table, kModulePath), 1);
  g_hooks.startAnswer = 7;
  EXPECT_EQ(c4d_main(GE_ACTION_START, nullptr, nullptr, nullptr), 7);
  EXPECT_EQ(g_hooks.starts, 1);
  EXPECT_EQ(c4d_main(GE_ACTION_QUERY, nullptr, nullptr, nullptr), 5);
  // Action 5 is not one c4d_main handles and gets the same -1 as 99.
  EXPECT_EQ(c4d_main(5, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(c4d_main(99, nullptr, nullptr, nullptr), -1);

  int data = 0;
  // c4d_main keeps only the low 32 bits, so 0x7F00012345 arrives as 0x12345.
  const auto wideId = static_cast<intptr_t>((int64_t{0x7F} << 32) | 0x12345);  // high bits are not the id
  EXPECT_EQ(c4d_main(GE_ACTION_MESSAGE, reinterpret_cast<void*>(wideId), &data, nullptr), 1);
  EXPECT_EQ(g_hooks.messageId, 0x12345);
  EXPECT_EQ(g_hooks.messageData, &data);
  g_hooks.messageAnswer = false;
  // An all-ones pointer keeps 32 one bits, which read as -1.
  EXPECT_EQ(c4d_main(GE_ACTION_MESSAGE, reinterpret_cast<void*>(intptr_t{-1}), nullptr, nullptr), -1);
  EXPECT_EQ(g_hooks.messageId, -1);
  g_hooks.messageThrows = true;
  // The hook's throw is caught in c4d_main's outer try.
  EXPECT_EQ(c4d_main(GE_ACTION_MESSAGE, reinterpret_cast<void*>(intptr_t{3}), nullptr, nullptr), -1)
      << "an exception stops at the boundary";

  // Ends the load so the next test's SetUp finds no table.
  EXPECT_EQ(c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr), 1);
}

}  // namespace

// The plug-in's hooks, as a plug-in defines them.
int32_t StartPlugin() {
  // Returns whatever the test set, to show that c4d_main passes the start answer through.
  ++g_hooks.starts;
  return g_hooks.startAnswer;
}

// Counted so the tests can see that only the last end reaches the plug-in.
void EndPlugin() { ++g_hooks.ends; }

bool HandlePluginMessage(int32_t id, void* data) {
  g_hooks.messageId = id;
  g_hooks.messageData = data;
  // Thrown after recording, so the id and data are still checked.
  if (g_hooks.messageThrows) throw std::runtime_error("message failed");
  return g_hooks.messageAnswer;
}
