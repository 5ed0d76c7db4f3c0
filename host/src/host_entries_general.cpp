// The table's general entries (console, boxes, memory, folders, queue, status bar) and settings containers.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "host_impl.h"

namespace hh {
namespace {

void ConsolePrint(const char* line) {
  // The line goes into the host's console record; with no host the call does nothing.
  WithHostVoid([&](HeadlessHost::Impl& host) { host.RecordConsole(Str(line)); });
}

int32_t MessageBox(const char* text, int32_t style) {
  // The answer comes from the host's own reply to the box; with no host the answer is 0.
  return WithHost(0, [&](HeadlessHost::Impl& host) { return host.AnswerBox(Str(text), style); });
}

void OpenUrl(const char* url) {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    // Only recorded, never opened. recordMutex is taken because entries may run on worker threads
    // as well as the GUI thread.
    std::lock_guard<std::mutex> lock(host.recordMutex);
    host.openedUrls.push_back(Str(url));
  });
}

void* MemAlloc(size_t size, const char* file, int32_t line) {
  return WithHost<void*>(nullptr, [&](HeadlessHost::Impl& host) -> void* {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    // Passes are used up before failures: with passAllocations 2 and failAllocations 1, calls one
    // and two succeed, call three returns null, and call four succeeds again.
    if (host.passAllocations > 0) {
      --host.passAllocations;
    } else if (host.failAllocations > 0) {
      --host.failAllocations;
      return nullptr;
    }
    // A zero-byte request gets one byte so that a distinct non-null pointer comes back; calloc
    // also zero-fills the block.
    void* memory = std::calloc(1, size == 0 ? 1 : size);
    // Each live block is keyed by address with a rising serial and the caller's file, line and
    // size, so leftover entries show what was never freed.
    if (memory != nullptr) host.allocations[memory] = {++host.allocationSerial, {Str(file), line, size}};
    return memory;
  });
}

void MemFree(void* memory) {
  // Null is ignored; the record is erased under the lock, but the memory is freed outside it and
  // even when no host exists.
  if (memory == nullptr) return;
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    host.allocations.erase(memory);
  });
  std::free(memory);
}

void TextFree(char* text) { std::free(text); }

char* HostFolder(int32_t kind) {
  // The folder text is handed over as a copy, which the module releases through text_free.
  return WithHost<char*>(nullptr, [&](HeadlessHost::Impl& host) { return CopyText(host.HostFolder(kind)); });
}

int32_t PathExists(const char* path, int32_t mustBeFolder) {
  if (path == nullptr) return 0;
  struct stat info {};
  // Any stat failure, such as a missing path or a denied search permission, gives 0.
  if (stat(path, &info) != 0) return 0;
  // With `mustBeFolder` nonzero, an existing plain file gives 0; with zero, a file or a folder
  // gives 1.
  return mustBeFolder != 0 && !S_ISDIR(info.st_mode) ? 0 : 1;
}

int32_t CreateFolder(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  if (mkdir(path, 0755) == 0) return 1;
  // A folder that already exists counts as success, but an existing file of that name gives 0. The
  // 0755 mode is further narrowed by the process umask.
  return errno == EEXIST && IsFolder(path) ? 1 : 0;
}

void PostCoreMessage(int32_t id, intptr_t p1, intptr_t p2) {
  // The false flag marks a core message with its own id and parameters, as opposed to the redraw
  // events, which use true.
  WithHostVoid([&](HeadlessHost::Impl& host) { host.Enqueue(QueuedEvent{false, id, p1, p2}); });
}

void RequestRedraw(int32_t /*flags*/) {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      ++host.redrawRequests;
    }
    // The counter is raised under the lock before the redraw is queued, so a reader who sees the
    // queued event also sees the count.
    host.Enqueue(QueuedEvent{true, GE_CORE_REDRAW, 0, 0});
  });
}

void StatusBusy() {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    ++host.busyCount;
    host.statusBusy = true;
  });
}

// A cleared status bar changes the host's window, so open dialogs get an update message, as they would
// from a real host's redraw. A worker's last own update request can come before it publishes its end;
// this one comes after, so a dialog that waits for the end always sees it.
void StatusIdle() {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      ++host.idleCount;
      host.statusBusy = false;
      // The handler is copied under the lock and called after it is released, so the handler may
      // itself call entries that take recordMutex without deadlocking.
      handler = host.statusIdleHandler;
    }
    host.Enqueue(QueuedEvent{true, GE_CORE_REDRAW, 0, 0});
    if (handler) handler();
  });
}

int32_t ShowImageFile(const char* path) {
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      // Same pattern: the path is recorded and the handler copied under the lock, then the handler
      // runs unlocked. The entry reports 1 even when no handler is set.
      host.shownImageFiles.push_back(Str(path));
      handler = host.showImageHandler;
    }
    if (handler) handler(Str(path));
    return 1;
  });
}

void SetPointerKind(int32_t kind) {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    host.pointerKinds.push_back(kind);
  });
}

int32_t LoadPluginResources(const char* pluginFolder) {
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    const std::string folder = Str(pluginFolder);
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      // The folder is recorded before success is judged, so failed loads appear in the record too.
      host.resourceFolders.push_back(folder);
      fail = host.failResources;
    }
    // Success needs no injected failure and a "res" subfolder: for "/p/mod" the host checks
    // "/p/mod/res".
    return !fail && !folder.empty() && IsFolder(folder + "/res") ? 1 : 0;
  });
}

// --- settings containers: plain objects, no host state ---

GeHostSettings* SettingsNew(int32_t id) { return new GeHostSettings(id); }

// Deleting null is a no-op, so a null container is accepted.
void SettingsFree(GeHostSettings* settings) { delete settings; }

int32_t SettingsId(const GeHostSettings* settings) { return settings != nullptr ? settings->id : 0; }

int32_t SettingsGetInt(const GeHostSettings* settings, int32_t key, int32_t fallback) {
  if (settings == nullptr) return fallback;
  const SettingValue* found = settings->Find(key);
  if (found == nullptr) return fallback;
  const SettingValue& v = *found;
  // Conversion order is int, then bool as 1 or 0, then a 64-bit value cast down to 32 bits, which
  // keeps its low bits. A value of any other type gives `fallback`.
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* w = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*w);
  return fallback;
}

intptr_t SettingsGetWide(const GeHostSettings* settings, int32_t key, intptr_t fallback) {
  if (settings == nullptr) return fallback;
  const SettingValue* found = settings->Find(key);
  if (found == nullptr) return fallback;
  const SettingValue& v = *found;
  // The 64-bit alternative is tried first here, because this getter can hold it without narrowing.
  if (const auto* w = std::get_if<int64_t>(&v)) return static_cast<intptr_t>(*w);
  if (const auto* i = std::get_if<int32_t>(&v)) return static_cast<intptr_t>(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return fallback;
}

void SettingsSetBool(GeHostSettings* settings, int32_t key, int32_t value) {
  // Any nonzero input is stored as true; the getters read it back as 1.
  if (settings != nullptr) settings->Set(key, value != 0);
}

void SettingsSetText(GeHostSettings* settings, int32_t key, const char* text) {
  if (settings != nullptr) settings->Set(key, Str(text));
}

}  // namespace

void InstallGeneralEntries(GeHostTable& table) {
  // Every general entry and settings entry of the table is assigned here.
  table.console_print = ConsolePrint;
  table.message_box = MessageBox;
  table.open_url = OpenUrl;
  table.mem_alloc = MemAlloc;
  table.mem_free = MemFree;
  table.text_free = TextFree;
  table.host_folder = HostFolder;
  table.path_exists = PathExists;
  table.create_folder = CreateFolder;
  table.post_core_message = PostCoreMessage;
  table.request_redraw = RequestRedraw;
  table.status_busy = StatusBusy;
  table.status_idle = StatusIdle;
  table.show_image_file = ShowImageFile;
  table.set_pointer_kind = SetPointerKind;
  table.load_plugin_resources = LoadPluginResources;
  table.settings_new = SettingsNew;
  table.settings_free = SettingsFree;
  table.settings_id = SettingsId;
  table.settings_get_int = SettingsGetInt;
  table.settings_get_wide = SettingsGetWide;
  table.settings_set_bool = SettingsSetBool;
  table.settings_set_text = SettingsSetText;
}

}  // namespace hh
