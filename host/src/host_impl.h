// The headless host's internals: the host objects behind the table's opaque handles, and the state the
// C entries reach through the one host of the process.
//
// The handle types are defined at global scope because the C header declares them there. Everything
// else lives in namespace hh so that a test executable that also links the module-side layer keeps one
// definition of every name.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "ge_host_table.h"
#include "headless_host.h"
#include "host_imaging.h"
#include "host_scene.h"
#include "host_support.h"
#include "module_handle.h"

namespace hh {

// One value of a settings container. Wide values are pointer-sized integers.
using SettingValue = std::variant<int32_t, int64_t, bool, std::string, double>;

}  // namespace hh

// A key/value container; also every message the host sends a dialog. Owned by whoever made it. Keys stay
// in the order they were first set, which is the order a gadget shows its settings in.
struct GeHostSettings {
  explicit GeHostSettings(int32_t settingsId) : id(settingsId) {}
  const hh::SettingValue* Find(int32_t key) const {
    for (const auto& entry : entries)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  // A key set again takes the new value (and type) in its old place.
  void Set(int32_t key, hh::SettingValue value) {
    for (auto& entry : entries)
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    entries.emplace_back(key, std::move(value));
  }
  int32_t id = 0;
  std::vector<std::pair<int32_t, hh::SettingValue>> entries;
};

struct GeHostFile {
  std::FILE* stream = nullptr;
};

// A one-level listing taken at scan_begin; `current` indexes `entries` once scan_next has moved.
struct GeHostFolderScan {
  struct Entry {
    std::string name;
    bool isFolder = false;
  };
  std::vector<Entry> entries;
  size_t next = 0;
  bool hasCurrent = false;
  Entry current;
};

// A worker thread. joinMutex serialises start/wait/free among callers; the body never takes it, so a
// body can ask whether it runs or wait for itself without deadlock.
struct GeHostThread {
  const GeThreadCallbacks* callbacks = nullptr;
  void* user = nullptr;
  std::mutex joinMutex;
  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<std::thread::id> bodyId{};
};

struct GeHostImage {
  hostimg::Bitmap bitmap;
};

// One node of a dialog's layout. Children are held by pointer so a node handed out as an element handle
// stays where it is while the tree grows.
struct GeHostElement {
  hh::LayoutNode node;  // its `children` stay empty; `kids` hold the tree
  std::vector<std::unique_ptr<GeHostElement>> kids;
};

namespace hh {

struct QueuedEvent {
  bool redraw = false;
  int32_t id = 0;
  intptr_t p1 = 0;
  intptr_t p2 = 0;
};

// A window of a saved host layout; the module gets its address as the layout data and hands it back.
struct SavedWindow {
  int32_t commandId = 0;
};

struct RegisteredCommand {
  CommandRecord record;
  const GeCommandCallbacks* callbacks = nullptr;
  void* user = nullptr;
};

struct HeadlessHost::Impl {
  Impl();
  ~Impl();

  GeHostTable table{};    // what the module gets: one guard per entry (GuardEntries)
  GeHostTable entries{};  // what the areas installed; the guards call these
  int32_t apiVersion = GE_HOST_API_VERSION;

  // The module (GUI thread).
  ModuleHandle module;
  GeModuleEntry entry = nullptr;
  std::string modulePath;

  // What the plug-in showed; any thread, under recordMutex. Handlers are copied out and called unlocked.
  mutable std::mutex recordMutex;
  std::vector<std::string> console;
  std::function<void(const std::string&)> consoleEcho;
  std::vector<BoxRecord> boxes;
  std::deque<int32_t> scriptedAnswers;
  std::function<int32_t(const std::string&, int32_t)> boxHandler;
  std::vector<std::string> openedUrls;
  std::vector<std::string> shownImageFiles;
  std::function<void(const std::string&)> showImageHandler;
  std::vector<int32_t> pointerKinds;
  int64_t busyCount = 0;
  int64_t idleCount = 0;
  bool statusBusy = false;
  std::function<void()> statusIdleHandler;
  int64_t threadWaits = 0;
  std::vector<std::pair<int32_t, int32_t>> threadStarts;
  std::vector<FileOpenRecord> fileOpens;
  int64_t redrawRequests = 0;
  std::vector<std::pair<int32_t, int32_t>> ranCommands;
  std::vector<std::string> resourceFolders;
  bool failResources = false;
  int32_t passAllocations = 0;  // served before the failing ones start
  int32_t failAllocations = 0;
  uint64_t allocationSerial = 0;
  std::map<const void*, std::pair<uint64_t, AllocationRecord>> allocations;  // live blocks: serial, tag
  std::set<int32_t> refusedCommands;
  std::map<HostCall, int32_t> failingCalls;
  bool bodyEndsBeforeStartReturns = false;

  // Host folders; any thread, under recordMutex. tempRoot is made at construction and removed with it.
  std::string tempRoot;
  std::map<int32_t, std::string> folders;

  // The GUI thread's queue; filled from any thread.
  std::mutex queueMutex;
  std::condition_variable queueReady;
  std::deque<QueuedEvent> queue;

  // Threads the module made and has not freed, so an unload can wait for bodies still running its code.
  mutable std::mutex threadsMutex;
  std::unordered_set<GeHostThread*> threads;

  // Commands and dialogs (GUI thread).
  std::vector<RegisteredCommand> commands;
  std::vector<std::unique_ptr<GeHostDialog>> dialogs;
  uint64_t nextDialogSerial = 1;
  std::unordered_set<const GeHostElement*> liveElements;
  const SavedWindow* restoring = nullptr;  // during RestoreCommandLayout

  // The active document and what the module did to it (GUI thread).
  scene::Document document;
  // The scene library's node_set_parameter, which the table's entry calls unless FailNext says otherwise.
  decltype(GeHostTable::node_set_parameter) setSceneParameter = nullptr;

  GeHostDialog* FindDialogBySerial(uint64_t serial) const;
  void DeliverEvent(const QueuedEvent& event);
  void Enqueue(const QueuedEvent& event);
  int32_t PumpQueue();
  void RecordConsole(const std::string& line);
  int32_t AnswerBox(const std::string& text, int32_t style);
  bool OnModuleThread() const;  // the calling thread runs the body of a thread the module made
  std::string HostFolder(int32_t kind);
  bool CallFails(HostCall call);  // takes one of the failures FailNext asked for
  int32_t ExecuteCommand(int32_t id);  // a registered command's execute; 0 for an unknown id
  int32_t RestoreCommandLayout(int32_t id);  // its restore with a saved window; 0 for an unknown id
  void DestroyCommands();
  void DropDialogs();
  void WaitForThreads();
};

// The host the C entries reach; set by the HeadlessHost constructor, cleared by its destructor.
HeadlessHost::Impl* CurrentHost();

// Fill the table's entries, by area.
void InstallGeneralEntries(GeHostTable& table);
void InstallObjectEntries(GeHostTable& table);  // files, scans, threads, bitmaps, commands
void InstallDialogEntries(GeHostTable& table);
// The document entries come from the scene library: scene::InstallEntries.

// Puts a guard in place of every entry `table` has; the guard runs the current host's `entries` entry of
// the same name inside WithHost/WithHostVoid. An entry left unset stays unset.
void GuardEntries(GeHostTable& table);

// Runs an entry's body with the current host; any exception or a missing host yields `fallback`.
template <typename R, typename F>
R WithHost(R fallback, F&& body) {
  try {
    HeadlessHost::Impl* host = CurrentHost();
    if (host == nullptr) return fallback;
    return body(*host);
  } catch (...) {
    return fallback;
  }
}

template <typename F>
void WithHostVoid(F&& body) {
  try {
    HeadlessHost::Impl* host = CurrentHost();
    if (host != nullptr) body(*host);
  } catch (...) {
  }
}

}  // namespace hh
