// The table's general and object entries, called the way the module calls them: console, boxes, records,
// memory, folders, files, folder scans, settings, threads, bitmaps; and what a host keeps for itself.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "host_imaging.h"
#include "host_test_support.h"

namespace host_test {
namespace {

// Besides size and version, the macro checks that every entry pointer is set, naming the entry on
// failure.
TEST_F(HostTest, TableIsCompleteFromConstruction) {
  EXPECT_EQ(t.size, sizeof(GeHostTable));
  EXPECT_EQ(t.version, GE_HOST_TABLE_VERSION);
// Expanded once per entry of GE_HOST_TABLE_ENTRIES; only the entry's name is used.
#define HOST_TEST_CHECK_ENTRY(result, name, parameters) EXPECT_NE(t.name, nullptr) << #name;
  GE_HOST_TABLE_ENTRIES(HOST_TEST_CHECK_ENTRY)
#undef HOST_TEST_CHECK_ENTRY
}

// The fixture's host already exists, so a second HeadlessHost throws logic_error.
TEST_F(HostTest, OneHostPerProcess) { EXPECT_THROW(hh::HeadlessHost second, std::logic_error); }

// Calls an entry with every argument zero (null handles and texts, 0); true when it gives its zero answer.
template <typename R, typename... Args>
bool AnswersZero(R (*entry)(Args...)) {
  // A void entry has no answer to compare, so returning from the call is all it is checked for.
  if constexpr (std::is_void_v<R>) {
    entry(Args{}...);
    return true;
  } else {
    // Args{}... value-initialises every parameter, giving null pointers and zero numbers.
    return entry(Args{}...) == R{};
  }
}

// Every entry, also one that keeps no host state (settings, files, scans, bitmaps, values), answers zero
// once its host is gone: the guard stands in front of all of them.
TEST(HostEntriesWithoutHost, EveryEntryAnswersZero) {
  // The table is copied out and the host destroyed at the end of the block, so every entry below
  // runs after its host is gone.
  GeHostTable t{};
  {
    hh::HeadlessHost host;
    t = *host.Table();
  }
// Each entry is called with all-zero arguments and must give its zero answer.
#define HOST_TEST_ZERO_ENTRY(result, name, parameters) EXPECT_TRUE(AnswersZero(t.name)) << #name;
  GE_HOST_TABLE_ENTRIES(HOST_TEST_ZERO_ENTRY)
#undef HOST_TEST_ZERO_ENTRY
}

TEST_F(HostTest, ConsoleLinesAreRecordedAndEchoed) {
  std::vector<std::string> echoed;
  host.SetConsoleEcho([&](const std::string& line) { echoed.push_back(line); });
  t.console_print("first");
  // The worker is joined before the next print, so the recorded order is fixed; a null line is
  // recorded as empty.
  std::thread([&] { t.console_print("from a worker"); }).join();
  t.console_print(nullptr);
  EXPECT_EQ(host.Console(), (std::vector<std::string>{"first", "from a worker", ""}));
  EXPECT_EQ(echoed, host.Console());
  host.ClearConsole();
  EXPECT_TRUE(host.Console().empty());
}

// Scripted answers come first, in order; then the handler; then 7 (No) for Yes/No boxes and 1 for others.
TEST_F(HostTest, BoxAnswers) {
  struct Case {
    const char* name;
    std::vector<int32_t> scripted;
    bool handler;
    int32_t style;
    std::vector<int32_t> expected;  // answers to three boxes of that style
  };
  // Traced: "scripted then default" answers 6 and 2 from the script, then 7; "handler" returns 100
  // + style, which is 136 for style 36; "scripted before handler" uses 6 first, then the handler's
  // 100 for style 0.
  const std::vector<Case> cases = {
      {"yes/no default", {}, false, 36, {7, 7, 7}},
      {"plain default", {}, false, 0, {1, 1, 1}},
      {"warning default", {}, false, 48, {1, 1, 1}},
      {"scripted then default", {6, 2}, false, 36, {6, 2, 7}},
      {"handler", {}, true, 36, {136, 136, 136}},
      {"scripted before handler", {6}, true, 0, {6, 100, 100}},
  };
  for (const auto& c : cases) {
    // Boxes are cleared per case, so exactly three records are expected each time.
    host.ClearBoxes();
    for (int32_t a : c.scripted) host.ScriptBoxAnswer(a);
    if (c.handler)
      host.SetBoxHandler([](const std::string& text, int32_t style) { return text == "q" ? 100 + style : -1; });
    else
      host.SetBoxHandler(nullptr);
    std::vector<int32_t> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(t.message_box("q", c.style));
    EXPECT_EQ(answers, c.expected) << c.name;
    // The last record holds the text, the style and the answer that was given.
    const auto boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 3u) << c.name;
    EXPECT_EQ(boxes[2].text, "q") << c.name;
    EXPECT_EQ(boxes[2].style, c.style) << c.name;
    EXPECT_EQ(boxes[2].answer, c.expected[2]) << c.name;
  }
}

TEST_F(HostTest, WhatThePlugInShowedIsRecorded) {
  std::vector<std::string> shown;
  host.SetShowImageHandler([&](const std::string& path) { shown.push_back(path); });
  t.open_url("https://example.test/a?b=c");
  EXPECT_EQ(t.show_image_file("/tmp/x.hdr"), 1);
  t.set_pointer_kind(3);
  t.set_pointer_kind(0);
  EXPECT_FALSE(host.StatusBarBusy());
  // Two busy calls from a worker, then one idle from another thread: one idle clears the bar,
  // while the counts of both calls are kept apart as 2 and 1.
  std::thread([&] {
    t.status_busy();
    t.status_busy();
  }).join();
  EXPECT_TRUE(host.StatusBarBusy());
  std::thread([&] { t.status_idle(); }).join();
  EXPECT_FALSE(host.StatusBarBusy());
  EXPECT_EQ(host.OpenedUrls(), (std::vector<std::string>{"https://example.test/a?b=c"}));
  EXPECT_EQ(host.ShownImageFiles(), (std::vector<std::string>{"/tmp/x.hdr"}));
  EXPECT_EQ(shown, host.ShownImageFiles());
  EXPECT_EQ(host.PointerKinds(), (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(host.StatusBusyCount(), 2);
  EXPECT_EQ(host.StatusIdleCount(), 1);
  // run_command answers 0 here, yet the command and its argument are still recorded.
  EXPECT_EQ(t.run_command(465001801, 2), 0);
  EXPECT_EQ(host.RanCommands(), (std::vector<std::pair<int32_t, int32_t>>{{465001801, 2}}));
}

// Only a folder holding a folder named res loads; every call records its folder, including the
// failing ones.
TEST_F(HostTest, PluginResourcesLoadFromAResFolder) {
  fs::create_directories(scratch / "with" / "res");
  fs::create_directories(scratch / "without");
  fs::create_directories(scratch / "file");
  // A file named res, to show that res must be a folder.
  std::ofstream(scratch / "file" / "res") << "not a folder";
  struct Case {
    const char* name;
    fs::path folder;
    bool fail;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"res folder", scratch / "with", false, 1},
      {"no res", scratch / "without", false, 0},
      {"res is a file", scratch / "file", false, 0},
      {"missing folder", scratch / "missing", false, 0},
      {"loading fails", scratch / "with", true, 0},
  };
  std::vector<std::string> expectedFolders;
  for (const auto& c : cases) {
    // Only the last case makes loading fail, and it does so on the folder that loaded in the first
    // case.
    host.FailResourceLoading(c.fail);
    EXPECT_EQ(t.load_plugin_resources(c.folder.c_str()), c.expected) << c.name;
    expectedFolders.push_back(c.folder.string());
  }
  EXPECT_EQ(host.LoadedResourceFolders(), expectedFolders);
}

TEST_F(HostTest, MemoryIsZeroFilledAndCanBeMadeToFail) {
  auto* bytes = static_cast<unsigned char*>(t.mem_alloc(4096, __FILE__, __LINE__));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  t.mem_free(bytes);
  // Freeing null is accepted.
  t.mem_free(nullptr);
  // The next two allocations fail and the third works again.
  host.FailNextAllocations(2);
  EXPECT_EQ(t.mem_alloc(16, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(t.mem_alloc(16, __FILE__, __LINE__), nullptr);
  void* third = t.mem_alloc(16, __FILE__, __LINE__);
  EXPECT_NE(third, nullptr);
  t.mem_free(third);
  // Only the n-th from now.
  host.FailAllocation(2);
  void* first = t.mem_alloc(16, __FILE__, __LINE__);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(t.mem_alloc(16, __FILE__, __LINE__), nullptr);
  void* after = t.mem_alloc(16, __FILE__, __LINE__);
  EXPECT_NE(after, nullptr);
  t.mem_free(first);
  t.mem_free(after);
}

TEST_F(HostTest, HostFolders) {
  // Folder 8 defaults to a created folder named user and gives the same path on every call; folder
  // 3 is another created folder beside it.
  const std::string user = TakeText(t, t.host_folder(8));
  EXPECT_EQ(fs::path(user).filename(), "user");
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_EQ(TakeText(t, t.host_folder(8)), user);
  const std::string other = TakeText(t, t.host_folder(3));
  EXPECT_NE(other, user);
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_EQ(fs::path(other).parent_path(), fs::path(user).parent_path());
  host.SetHostFolder(8, scratch.string());
  EXPECT_EQ(TakeText(t, t.host_folder(8)), scratch.string());
  // An override is handed back as given, even for a path that does not exist.
  host.SetHostFolder(3, "/elsewhere");
  EXPECT_EQ(TakeText(t, t.host_folder(3)), "/elsewhere");
}

// The default folders' parent is removed with the host, together with files left inside it.
TEST(HostFolderLifetime, TheDefaultFolderGoesWithTheHost) {
  std::string user;
  {
    hh::HeadlessHost host;
    user = TakeText(*host.Table(), host.Table()->host_folder(8));
    std::ofstream(fs::path(user) / "left.txt") << "x";
    ASSERT_TRUE(fs::exists(fs::path(user) / "left.txt"));
  }
  EXPECT_FALSE(fs::exists(fs::path(user).parent_path()));
}

// The document and its events belong to one host: a later host starts from an empty document.
TEST(HostDocumentLifetime, TheDocumentGoesWithTheHost) {
  const orvanta_testing::TempFolder folder("host");
  ASSERT_FALSE(folder.path().empty());
  const std::string scene = (folder / "sky.json").string();
  std::ofstream(scene) << R"({"format": "orvanta-scene", "version": 1,
    "objects": [{"name": "HDRI Sky", "type": "sky", "material": "OV_HDRI"}],
    "materials": [{"name": "OV_HDRI", "channels": []}]})";
  // The document of a fresh, temporary host, used as the empty baseline.
  const std::string empty = hh::HeadlessHost().DocumentJson();
  {
    hh::HeadlessHost host;
    const GeHostTable& t = *host.Table();
    // Merging the one-object scene into the active scene changes the document and records one
    // scene event.
    ASSERT_EQ(t.merge_scene(t.active_scene(), scene.c_str(), 0), 1);
    ASSERT_NE(host.DocumentJson(), empty);
    ASSERT_EQ(host.SceneEvents().size(), 1u);
  }
  hh::HeadlessHost next;
  EXPECT_EQ(next.DocumentJson(), empty);
  EXPECT_TRUE(next.SceneEvents().empty());
  // The material merged by the earlier host is unknown to the next one.
  EXPECT_EQ(next.Table()->find_material(next.Table()->active_scene(), "OV_HDRI"), nullptr);
}

TEST_F(HostTest, PathExistsAndCreateFolder) {
  std::ofstream(scratch / "file.txt") << "x";
  struct Case {
    const char* name;
    fs::path path;
    int32_t mustBeFolder;
    int32_t expected;
  };
  const std::vector<Case> exists = {
      {"folder", scratch, 0, 1},
      {"folder as folder", scratch, 1, 1},
      {"file", scratch / "file.txt", 0, 1},
      {"file as folder", scratch / "file.txt", 1, 0},
      {"missing", scratch / "missing", 0, 0},
  };
  // With mustBeFolder set to 1 a file counts as missing; a null path answers 0.
  for (const auto& c : exists) EXPECT_EQ(t.path_exists(c.path.c_str(), c.mustBeFolder), c.expected) << c.name;
  EXPECT_EQ(t.path_exists(nullptr, 0), 0);

  // create_folder makes one level only: an existing folder answers 1, a file in the way or a
  // missing parent answers 0.
  const std::vector<Case> create = {
      {"new folder", scratch / "made", 0, 1},
      {"already a folder", scratch / "made", 0, 1},
      {"a file is there", scratch / "file.txt", 0, 0},
      {"two levels", scratch / "a" / "b", 0, 0},
  };
  for (const auto& c : create) EXPECT_EQ(t.create_folder(c.path.c_str()), c.expected) << c.name;
  struct stat info {};
  ASSERT_EQ(stat((scratch / "made").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Masking with 0777 and clearing the 0755 bits leaves only group and other write bits, which the
  // new folder must not have.
  EXPECT_EQ(info.st_mode & 0777 & ~0755u, 0u);
}

TEST_F(HostTest, FilesOpenForReadingOrWriting) {
  std::ofstream(scratch / "existing.txt") << "x";
  struct Case {
    const char* name;
    fs::path path;
    int32_t mode;
    int32_t expected;
  };
  // The cases show mode 1 reading and mode 2 writing; mode 3 is refused.
  const std::vector<Case> cases = {
      {"read existing", scratch / "existing.txt", 1, 1},
      {"read missing", scratch / "missing.txt", 1, 0},
      {"write new", scratch / "new.txt", 2, 1},
      {"write truncates", scratch / "existing.txt", 2, 1},
      {"write in a missing folder", scratch / "no" / "new.txt", 2, 0},
      {"read a folder", scratch, 1, 0},
      {"unknown mode", scratch / "existing.txt", 3, 0},
  };
  for (const auto& c : cases) {
    GeHostFile* file = t.file_new();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(t.file_open(file, c.path.c_str(), c.mode, 0, 0, 0, 0), c.expected) << c.name;
    // An open file closes with 1 and a file that never opened answers 0; the second close answers
    // 0 in every case.
    EXPECT_EQ(t.file_close(file), c.expected) << c.name;  // only an open file closes
    EXPECT_EQ(t.file_close(file), 0) << c.name;
    t.file_free(file);
  }
  EXPECT_TRUE(fs::exists(scratch / "new.txt"));
  // The "write truncates" case left existing.txt empty.
  EXPECT_EQ(fs::file_size(scratch / "existing.txt"), 0u);
  GeHostFile* open = t.file_new();
  ASSERT_EQ(t.file_open(open, (scratch / "kept.txt").c_str(), 2, 0, 0, 0, 0), 1);
  t.file_free(open);  // closes what is still open
}

// A scan lists only the first level, sorted by name with the dot file first, flags folders with 1,
// and then reports an end with an empty name.
TEST_F(HostTest, FolderScansListOneLevelSortedByName) {
  fs::create_directories(scratch / "c-folder" / "deeper");
  std::ofstream(scratch / "b.txt") << "x";
  std::ofstream(scratch / "a.txt") << "x";
  std::ofstream(scratch / ".hidden") << "x";
  GeHostFolderScan* scan = t.scan_new();
  ASSERT_NE(scan, nullptr);
  ASSERT_EQ(t.scan_begin(scan, scratch.c_str(), 0), 1);
  std::vector<std::pair<std::string, int32_t>> seen;
  while (t.scan_next(scan) != 0) seen.emplace_back(t.scan_entry_name(scan), t.scan_entry_is_folder(scan));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{
                      {".hidden", 0}, {"a.txt", 0}, {"b.txt", 0}, {"c-folder", 1}}));
  EXPECT_EQ(t.scan_next(scan), 0);
  EXPECT_STREQ(t.scan_entry_name(scan), "");

  // An empty folder begins fine but yields no entry; a missing folder refuses to begin and yields
  // none.
  ASSERT_EQ(t.scan_begin(scan, (scratch / "c-folder" / "deeper").c_str(), 0), 1);
  EXPECT_EQ(t.scan_next(scan), 0);
  EXPECT_EQ(t.scan_begin(scan, (scratch / "missing").c_str(), 0), 0);
  EXPECT_EQ(t.scan_next(scan), 0);
  t.scan_free(scan);
}

// Settings hold typed values; reading one as another type converts only where it is lossless in meaning.
TEST_F(HostTest, SettingsContainers) {
  GeHostSettings* s = t.settings_new(1234);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(t.settings_id(s), 1234);
  t.settings_set_bool(s, 1, 1);
  t.settings_set_bool(s, 2, 0);
  t.settings_set_text(s, 3, "7");
  struct Case {
    const char* name;
    int32_t key;
    int32_t expectedInt;
    intptr_t expectedWide;
  };
  const std::vector<Case> cases = {
      {"true", 1, 1, 1},
      {"false", 2, 0, 0},
      {"text is no number", 3, -5, -5},
      {"absent", 4, -5, -5},
  };
  for (const auto& c : cases) {
    // Booleans read as 1 and 0; the text "7" is not converted, so it gives the default -5 like an
    // absent key.
    EXPECT_EQ(t.settings_get_int(s, c.key, -5), c.expectedInt) << c.name;
    EXPECT_EQ(t.settings_get_wide(s, c.key, -5), c.expectedWide) << c.name;
  }
  t.settings_set_bool(s, 3, 1);  // a key takes its latest value and type
  EXPECT_EQ(t.settings_get_int(s, 3, -5), 1);
  t.settings_free(s);
  // A null container is accepted by free and gives the default when read.
  t.settings_free(nullptr);
  EXPECT_EQ(t.settings_get_int(nullptr, 1, 9), 9);
}

// Signed values of the host's own messages keep their sign, also an int32 read as a wide value.
TEST_F(HostTest, WideValuesKeepTheirSign) {
  RecordingDialog d(t);
  ASSERT_EQ(d.Open(1), 1);
  // The posted values go through the host's queue and reach the dialog only when Pump runs.
  host.PostCoreMessage(-3, INTPTR_MIN, -1);
  host.Pump();
  ASSERT_EQ(d.seen.back().kind, GE_MSG_CORE);
  EXPECT_EQ(d.seen.back().coreId, -3);
  EXPECT_EQ(d.seen.back().coreIdWide, -3);  // an int32 read wide
  EXPECT_EQ(d.seen.back().p1, INTPTR_MIN);
  EXPECT_EQ(d.seen.back().p2, -1);
}

// A body that holds until the test lets it go, so "still running" is a fact and not a race.
struct GatedBody {
  // Atomics because the body thread writes these while the test thread reads and sets them.
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  std::atomic<int> selfWaitReturned{0};
  const GeHostTable* table = nullptr;
  GeHostThread* thread = nullptr;

  static void Body(void* user) {
    auto& self = *static_cast<GatedBody*>(user);
    // A wait for its own thread must return at once instead of waiting for itself.
    self.table->thread_wait(self.thread);  // from the body itself: returns at once
    ++self.selfWaitReturned;
    while (!self.release.load()) std::this_thread::yield();
    ++self.runs;
  }
  // Break answers 0 and Name gives a fixed text; neither is checked here.
  static int32_t Break(void* /*user*/) { return 0; }
  static const char* Name(void* /*user*/) { return "gated"; }
};
// Order in the table: body, break, name.
const GeThreadCallbacks kGatedCallbacks = {GatedBody::Body, GatedBody::Break, GatedBody::Name};

TEST_F(HostTest, ThreadsRunBodiesOneAtATime) {
  GatedBody body;
  body.table = &t;
  body.thread = t.thread_new(&kGatedCallbacks, &body);
  ASSERT_NE(body.thread, nullptr);
  EXPECT_EQ(t.thread_is_running(body.thread), 0);
  EXPECT_EQ(host.RunningThreads(), 0) << "made, not started";
  EXPECT_EQ(t.thread_start(body.thread, 0, 0), 0);  // only mode 1 runs a body
  ASSERT_EQ(t.thread_start(body.thread, 1, 0), 1);
  EXPECT_EQ(t.thread_is_running(body.thread), 1);
  EXPECT_EQ(host.RunningThreads(), 1);
  EXPECT_EQ(t.thread_start(body.thread, 1, 0), 0);  // still running
  // Release lets the body finish; thread_wait then returns only after it ended.
  body.release = true;
  t.thread_wait(body.thread);
  EXPECT_EQ(t.thread_is_running(body.thread), 0);
  EXPECT_EQ(host.RunningThreads(), 0);
  EXPECT_EQ(body.runs.load(), 1);
  EXPECT_EQ(body.selfWaitReturned.load(), 1);
  // release is still true, so the second run ends at once; thread_free waits for it, so two runs
  // are counted.
  ASSERT_EQ(t.thread_start(body.thread, 1, 0), 1);  // again once it ended
  t.thread_free(body.thread);                        // waits for the body
  EXPECT_EQ(body.runs.load(), 2);
  // Null handles are accepted by both wait and free.
  t.thread_wait(nullptr);
  t.thread_free(nullptr);
}

TEST_F(HostTest, BitmapsInitLoadRunsAndSave) {
  GeHostImage* image = t.image_new();
  ASSERT_NE(image, nullptr);
  // 32 bits per pixel and a width of 0 are refused; 4 by 2 at 24 bits is accepted.
  EXPECT_EQ(t.image_init(image, 4, 2, 32, 0), 0);
  EXPECT_EQ(t.image_init(image, 0, 2, 24, 0), 0);
  ASSERT_EQ(t.image_init(image, 4, 2, 24, 0), 1);
  EXPECT_EQ(t.image_width(image), 4);
  EXPECT_EQ(t.image_height(image), 2);

  const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
  uint8_t back[6] = {0};
  struct Case {
    const char* name;
    int32_t x, y, count, bytesPerPixel, colourMode;
    int32_t expected;
  };
  // A run must fit its row: x 2 with count 2 reaches 4 and fits a width of 4, while x 3 with count
  // 2 would reach 5; only 3 bytes a pixel with colour mode 4 are taken.
  const std::vector<Case> cases = {
      {"inside", 2, 1, 2, 3, 4, 1},
      {"whole row start", 0, 0, 2, 3, 4, 1},
      {"past the row end", 3, 0, 2, 3, 4, 0},
      {"below the last row", 0, 2, 1, 3, 4, 0},
      {"negative x", -1, 0, 1, 3, 4, 0},
      {"negative y", 0, -1, 1, 3, 4, 0},
      {"negative count", 0, 0, -1, 3, 4, 0},
      {"four bytes a pixel", 0, 0, 1, 4, 4, 0},
      {"other colour mode", 0, 0, 1, 3, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.image_write_run(image, c.x, c.y, c.count, rgb, c.bytesPerPixel, c.colourMode, 0), c.expected)
        << c.name;
    // Filled with 0xEE so a refused read is seen to leave the first byte unchanged.
    std::memset(back, 0xEE, sizeof back);
    EXPECT_EQ(t.image_read_run(image, c.x, c.y, c.count, back, c.bytesPerPixel, c.colourMode, 0), c.expected)
        << c.name;
    if (c.expected == 1) {
      EXPECT_EQ(std::memcmp(back, rgb, 6), 0) << c.name;
    } else {
      EXPECT_EQ(back[0], 0xEE) << c.name << ": nothing moves";
    }
  }

  const fs::path hdr = scratch / "out.hdr";
  // Id 1234 writes nothing, while 1001379 writes a file whose first ten bytes are #?RADIANCE.
  EXPECT_EQ(t.image_save(image, (scratch / "out.png").c_str(), 1234, 0), 0);
  EXPECT_FALSE(fs::exists(scratch / "out.png"));
  ASSERT_EQ(t.image_save(image, hdr.c_str(), 1001379, 0), 1);
  std::ifstream in(hdr, std::ios::binary);
  std::string head(10, '\0');
  in.read(head.data(), 10);
  EXPECT_EQ(head, "#?RADIANCE");
  // A missing folder makes the save answer 0.
  EXPECT_EQ(t.image_save(image, (scratch / "no" / "out.hdr").c_str(), 1001379, 0), 0);

  std::string error;
  ASSERT_TRUE(hostimg::WritePreviewPng(hdr.string(), (scratch / "preview.png").string(), 4, error)) << error;
  // The loaded preview replaces the bitmap and reports 4 by 2.
  ASSERT_EQ(t.image_load(image, (scratch / "preview.png").c_str(), 0, 0), 1);
  EXPECT_EQ(t.image_width(image), 4);
  EXPECT_EQ(t.image_height(image), 2);

  EXPECT_EQ(t.image_load(image, (scratch / "missing.jpg").c_str(), 0, 0), 0);
  EXPECT_EQ(t.image_width(image), 0);  // a failed load leaves the bitmap empty
  EXPECT_EQ(t.image_height(image), 0);
  // A run on the emptied bitmap is refused.
  EXPECT_EQ(t.image_read_run(image, 0, 0, 1, back, 3, 4, 0), 0);
  t.image_free(image);
  t.image_free(nullptr);
}

// A call made to fail fails that many times and then works again; a failed close still closes the file.
TEST_F(HostTest, CallsCanBeMadeToFail) {
  // The first two file_new calls fail, the third gives a file.
  host.FailNext(hh::HostCall::FileNew, 2);
  EXPECT_EQ(t.file_new(), nullptr);
  EXPECT_EQ(t.file_new(), nullptr);
  GeHostFile* file = t.file_new();
  ASSERT_NE(file, nullptr);
  const fs::path path = scratch / "closed.txt";
  ASSERT_EQ(t.file_open(file, path.c_str(), 2, 0, 0, 0, 0), 1);
  host.FailNext(hh::HostCall::FileClose, 1);
  // The forced failure answers 0, yet the file is closed: a second close also answers 0 and
  // reopening for reading works.
  EXPECT_EQ(t.file_close(file), 0);
  EXPECT_EQ(t.file_close(file), 0) << "closed all the same";
  ASSERT_EQ(t.file_open(file, path.c_str(), 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(t.file_close(file), 1);
  t.file_free(file);

  GatedBody body;
  body.table = &t;
  body.release = true;
  body.thread = t.thread_new(&kGatedCallbacks, &body);
  ASSERT_NE(body.thread, nullptr);
  // A failed start leaves the thread idle; the next start runs the body, and free waits, so it ran
  // once.
  host.FailNext(hh::HostCall::ThreadStart, 1);
  EXPECT_EQ(t.thread_start(body.thread, 1, 0), 0);
  EXPECT_EQ(t.thread_is_running(body.thread), 0);
  EXPECT_EQ(t.thread_start(body.thread, 1, 0), 1);
  t.thread_free(body.thread);
  EXPECT_EQ(body.runs.load(), 1);
}

// The handler of a cleared status bar runs on the clearing thread, which queues the update all the same;
// waits for threads are counted.
TEST_F(HostTest, StatusIdleHandlerAndThreadWaits) {
  std::thread::id handledOn;
  // Records the thread the handler runs on, to compare with the thread that cleared the bar.
  host.SetStatusIdleHandler([&] { handledOn = std::this_thread::get_id(); });
  std::thread clearing([&] { t.status_idle(); });
  const std::thread::id clearingId = clearing.get_id();
  clearing.join();
  EXPECT_EQ(handledOn, clearingId);
  // The clear still queued one update, which Pump handles.
  EXPECT_EQ(host.Pump(), 1);
  // Removed before handledOn goes out of scope, since the handler holds it by reference and the
  // fixture's host outlives this test body.
  host.SetStatusIdleHandler(nullptr);

  GatedBody body;
  body.table = &t;
  body.release = true;
  body.thread = t.thread_new(&kGatedCallbacks, &body);
  ASSERT_NE(body.thread, nullptr);
  ASSERT_EQ(t.thread_start(body.thread, 1, 0), 1);
  t.thread_wait(body.thread);
  t.thread_free(body.thread);
  // Two waits: the body's wait for its own thread and the test's thread_wait.
  EXPECT_EQ(host.ThreadWaitCount(), 2) << "the body's wait for itself and the test's";
}

}  // namespace
}  // namespace host_test
