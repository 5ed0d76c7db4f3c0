// The table's object entries: files, folder scans, threads, bitmaps, commands.
#include <dirent.h>

#include <algorithm>

#include "host_impl.h"

namespace hh {
namespace {

// --- files ---

GeHostFile* FileNew() {
  // An injected FileNew failure gives null; otherwise the object is made without needing a host.
  if (WithHost(false, [](HeadlessHost::Impl& host) { return host.CallFails(HostCall::FileNew); })) return nullptr;
  return new GeHostFile();
}

int32_t FileOpen(GeHostFile* file, const char* path, int32_t mode, int32_t errorDialog, int32_t byteOrder,
                 int32_t type, int32_t creator) {
  // Every call is recorded, bad arguments included, before anything is checked.
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    host.fileOpens.push_back({Str(path), mode, errorDialog, byteOrder, type, creator});
  });
  if (file == nullptr || path == nullptr) return 0;
  // Only read and write modes are served; any other mode gives 0 with no existing stream closed.
  const char* how = mode == GE_FILE_READ ? "rb" : mode == GE_FILE_WRITE ? "wb" : nullptr;
  if (how == nullptr) return 0;
  // Reopening closes the earlier stream first, so a handle never holds two streams.
  if (file->stream != nullptr) {
    std::fclose(file->stream);
    file->stream = nullptr;
  }
  // A folder opens for reading on Linux; the host's files are files only.
  if (IsFolder(path)) return 0;
  file->stream = std::fopen(path, how);
  return file->stream != nullptr ? 1 : 0;
}

int32_t FileClose(GeHostFile* file) {
  if (file == nullptr || file->stream == nullptr) return 0;
  std::FILE* stream = file->stream;
  // The stream is detached before fclose, so a second close sees no stream and gives 0.
  file->stream = nullptr;
  const bool closed = std::fclose(stream) == 0;
  // The injected failure is checked after the real close: the file is closed even when 0 is
  // reported.
  if (WithHost(false, [](HeadlessHost::Impl& host) { return host.CallFails(HostCall::FileClose); })) return 0;
  return closed ? 1 : 0;
}

void FileFree(GeHostFile* file) {
  if (file == nullptr) return;
  // An open stream is closed with the handle, so freeing without FileClose does not leak the FILE.
  if (file->stream != nullptr) std::fclose(file->stream);
  delete file;
}

// --- folder scans ---

GeHostFolderScan* ScanNew() { return new GeHostFolderScan(); }

int32_t ScanBegin(GeHostFolderScan* scan, const char* folder, int32_t /*flags*/) {
  if (scan == nullptr) return 0;
  // State is reset before any check, so a failed begin leaves a scan that reports no entries.
  scan->entries.clear();
  scan->next = 0;
  scan->hasCurrent = false;
  scan->current = {};
  if (folder == nullptr) return 0;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return 0;
  const std::string base = std::string(folder) + "/";
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Whether an entry is a folder is decided now, at scan time, not when ScanNext reaches it.
    scan->entries.push_back({name, IsFolder(base + name)});
  }
  closedir(dir);
  // Names are sorted by byte-wise string comparison so the order does not depend on the file
  // system's own order.
  std::sort(scan->entries.begin(), scan->entries.end(),
            [](const GeHostFolderScan::Entry& a, const GeHostFolderScan::Entry& b) { return a.name < b.name; });
  return 1;
}

int32_t ScanNext(GeHostFolderScan* scan) {
  if (scan == nullptr) return 0;
  if (scan->next >= scan->entries.size()) {
    // Past the end the current entry is cleared, so the name reads "" and the folder test 0.
    scan->hasCurrent = false;
    scan->current = {};
    return 0;
  }
  scan->current = scan->entries[scan->next++];
  scan->hasCurrent = true;
  return 1;
}

const char* ScanEntryName(const GeHostFolderScan* scan) {
  // The pointer stays valid only until the next ScanBegin, ScanNext or ScanFree on this scan.
  return scan != nullptr && scan->hasCurrent ? scan->current.name.c_str() : "";
}

int32_t ScanEntryIsFolder(const GeHostFolderScan* scan) {
  return scan != nullptr && scan->hasCurrent && scan->current.isFolder ? 1 : 0;
}

void ScanFree(GeHostFolderScan* scan) { delete scan; }

// --- threads ---

bool IsBodyOf(const GeHostThread& thread) {
  // True only on the worker thread itself while it runs; callers use it to refuse a start or join
  // from inside the body, where joining oneself throws.
  return thread.running.load() && thread.bodyId.load() == std::this_thread::get_id();
}

GeHostThread* ThreadNew(const GeThreadCallbacks* callbacks, void* user) {
  return WithHost<GeHostThread*>(nullptr, [&](HeadlessHost::Impl& host) {
    auto thread = std::make_unique<GeHostThread>();
    thread->callbacks = callbacks;
    thread->user = user;
    std::lock_guard<std::mutex> lock(host.threadsMutex);
    // The thread is listed in host.threads before ownership passes to the module through
    // release().
    host.threads.insert(thread.get());
    return thread.release();
  });
}

int32_t ThreadStart(GeHostThread* thread, int32_t mode, int32_t priority) {
  return WithHost(0, [&](HeadlessHost::Impl& host) -> int32_t {
    bool endsFirst = false;
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      // Every attempt is recorded before it is judged, refused starts included.
      host.threadStarts.emplace_back(mode, priority);
      endsFirst = host.bodyEndsBeforeStartReturns;
    }
    if (thread == nullptr || mode != GE_THREAD_ASYNC || IsBodyOf(*thread)) return 0;
    if (host.CallFails(HostCall::ThreadStart)) return 0;
    std::lock_guard<std::mutex> lock(thread->joinMutex);
    // A thread still running its body cannot be started again; joinMutex makes this check and the
    // spawn one step against Join.
    if (thread->running.load()) return 0;
    // A finished earlier worker must be joined first, because assigning a new std::thread over a
    // joinable one calls std::terminate.
    if (thread->worker.joinable()) thread->worker.join();  // an ended body: joins at once
    thread->bodyId = std::thread::id();
    // The running flag is set before the spawn so that ThreadIsRunning reports 1 as soon as start
    // returns; bodyId is cleared so IsBodyOf stays false until the new thread records itself.
    thread->running = true;
    try {
      thread->worker = std::thread([thread] {
        // The body's id is recorded first. An exception escaping the body is swallowed, since one
        // leaving a std::thread would end the process, and running drops to false afterwards.
        thread->bodyId = std::this_thread::get_id();
        try {
          if (thread->callbacks != nullptr && thread->callbacks->body != nullptr)
            thread->callbacks->body(thread->user);
        } catch (...) {
        }
        thread->running = false;
      });
    } catch (...) {
      // The std::thread constructor throws when no thread can be made; running is set back so a
      // later start may try again.
      thread->running = false;
      return 0;
    }
    // With the host's test switch set, the body finishes before start returns, which orders its
    // last messages before the caller continues.
    if (endsFirst) thread->worker.join();
    return 1;
  });
}

int32_t ThreadIsRunning(GeHostThread* thread) { return thread != nullptr && thread->running.load() ? 1 : 0; }

void Join(GeHostThread* thread) {
  // Called from the body itself it returns at once, since joining oneself would throw.
  if (thread == nullptr || IsBodyOf(*thread)) return;
  try {
    std::lock_guard<std::mutex> lock(thread->joinMutex);
    if (thread->worker.joinable()) thread->worker.join();
  } catch (...) {
  }
}

void ThreadWait(GeHostThread* thread) {
  WithHostVoid([](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.recordMutex);
    ++host.threadWaits;
  });
  // The wait is counted before joining, so the count rises even when the join is skipped.
  Join(thread);
}

void ThreadFree(GeHostThread* thread) {
  if (thread == nullptr) return;
  // The worker is joined before the handle leaves the host's set, so a body never runs after its
  // thread is freed, except when the body frees itself.
  Join(thread);
  WithHostVoid([&](HeadlessHost::Impl& host) {
    std::lock_guard<std::mutex> lock(host.threadsMutex);
    host.threads.erase(thread);
  });
  // A body freeing its own thread leaks the handle rather than pull the object from under itself.
  if (thread->worker.joinable() && IsBodyOf(*thread)) return;
  delete thread;
}

// --- bitmaps ---

GeHostImage* ImageNew() { return new GeHostImage(); }

void ImageFree(GeHostImage* image) { delete image; }

int32_t ImageInit(GeHostImage* image, int32_t width, int32_t height, int32_t depth, int32_t /*flags*/) {
  // Only the RGB depth and positive sizes are accepted.
  if (image == nullptr || depth != GE_IMAGE_DEPTH_RGB || width <= 0 || height <= 0) return 0;
  try {
    return image->bitmap.Init(width, height) ? 1 : 0;
  } catch (...) {
    // An exception during Init, such as a failed allocation, leaves an empty bitmap rather than a
    // half-made one.
    image->bitmap = hostimg::Bitmap();
    return 0;
  }
}

int32_t ImageWidth(const GeHostImage* image) {
  return image != nullptr ? static_cast<int32_t>(image->bitmap.Width()) : 0;
}

int32_t ImageHeight(const GeHostImage* image) {
  return image != nullptr ? static_cast<int32_t>(image->bitmap.Height()) : 0;
}

int32_t ImageLoad(GeHostImage* image, const char* path, int32_t /*frame*/, int32_t /*flags*/) {
  if (image == nullptr) return 0;
  try {
    std::string error;
    if (path != nullptr && hostimg::LoadImageFile(path, image->bitmap, error)) return 1;
  } catch (...) {
  }
  // Any failure, thrown or returned, resets the bitmap, so a failed load never leaves partial
  // pixels.
  image->bitmap = hostimg::Bitmap();
  return 0;
}

// A run lies wholly inside the bitmap, in the one pixel layout the host moves.
bool RunFits(const GeHostImage* image, int32_t x, int32_t y, int32_t count, int32_t bytesPerPixel,
             int32_t colourMode) {
  if (image == nullptr || bytesPerPixel != 3 || colourMode != GE_COLOR_MODE_RGB8) return false;
  const int64_t width = static_cast<int64_t>(image->bitmap.Width());
  const int64_t height = static_cast<int64_t>(image->bitmap.Height());
  // The sum is formed in 64 bits so that x near INT32_MAX plus count cannot overflow. For width 10
  // and x 8, count 2 fits (10 <= 10) and count 3 does not.
  return x >= 0 && y >= 0 && count >= 0 && y < height && static_cast<int64_t>(x) + count <= width;
}

int32_t ImageReadRun(const GeHostImage* image, int32_t x, int32_t y, int32_t count, uint8_t* buffer,
                     int32_t bytesPerPixel, int32_t colourMode, int32_t /*flags*/) {
  if (buffer == nullptr || !RunFits(image, x, y, count, bytesPerPixel, colourMode)) return 0;
  // A zero-length run that passed the checks succeeds without touching the bitmap.
  if (count == 0) return 1;
  return image->bitmap.ReadRun(x, y, count, buffer) ? 1 : 0;
}

int32_t ImageWriteRun(GeHostImage* image, int32_t x, int32_t y, int32_t count, const uint8_t* buffer,
                      int32_t bytesPerPixel, int32_t colourMode, int32_t /*flags*/) {
  if (buffer == nullptr || !RunFits(image, x, y, count, bytesPerPixel, colourMode)) return 0;
  if (count == 0) return 1;
  return image->bitmap.WriteRun(x, y, count, buffer) ? 1 : 0;
}

int32_t ImageSave(const GeHostImage* image, const char* path, int32_t format, int32_t /*flags*/) {
  // Only Radiance HDR output is served; other formats give 0.
  if (image == nullptr || path == nullptr || format != GE_FORMAT_HDR) return 0;
  std::string error;
  return hostimg::SaveRadianceHdr(image->bitmap, path, error) ? 1 : 0;
}

// --- commands ---

int32_t RegisterCommand(int32_t id, const char* name, int32_t info, GeHostImage* icon, const char* help,
                        const GeCommandCallbacks* callbacks, void* user) {
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      // The refusal list is read under the lock, but destroy runs after the lock is released.
      refused = host.refusedCommands.count(id) != 0;
    }
    if (refused) {
      // The object was handed over with the call: a refusal still ends its life.
      if (callbacks != nullptr && callbacks->destroy != nullptr) callbacks->destroy(user);
      return 0;
    }
    RegisteredCommand command;
    command.record.id = id;
    command.record.name = Str(name);
    command.record.info = info;
    // Only whether an icon was passed is kept, not the image itself.
    command.record.hasIcon = icon != nullptr;
    command.record.help = Str(help);
    command.callbacks = callbacks;
    command.user = user;
    // The callbacks pointer and user value are kept as given; registering the same id twice adds a
    // second record.
    host.commands.push_back(std::move(command));
    return 1;
  });
}

int32_t RunCommand(int32_t id, int32_t subId) {
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    {
      std::lock_guard<std::mutex> lock(host.recordMutex);
      host.ranCommands.emplace_back(id, subId);
    }
    // The call is recorded even when ExecuteCommand then fails; its result is the entry's answer.
    return host.ExecuteCommand(id);
  });
}

}  // namespace

void InstallObjectEntries(GeHostTable& table) {
  // Every object entry of the table, plus command registration and running, is assigned here.
  table.run_command = RunCommand;
  table.file_new = FileNew;
  table.file_open = FileOpen;
  table.file_close = FileClose;
  table.file_free = FileFree;
  table.scan_new = ScanNew;
  table.scan_begin = ScanBegin;
  table.scan_next = ScanNext;
  table.scan_entry_name = ScanEntryName;
  table.scan_entry_is_folder = ScanEntryIsFolder;
  table.scan_free = ScanFree;
  table.thread_new = ThreadNew;
  table.thread_start = ThreadStart;
  table.thread_is_running = ThreadIsRunning;
  table.thread_wait = ThreadWait;
  table.thread_free = ThreadFree;
  table.image_new = ImageNew;
  table.image_free = ImageFree;
  table.image_init = ImageInit;
  table.image_width = ImageWidth;
  table.image_height = ImageHeight;
  table.image_load = ImageLoad;
  table.image_read_run = ImageReadRun;
  table.image_write_run = ImageWriteRun;
  table.image_save = ImageSave;
  table.register_command = RegisterCommand;
}

}  // namespace hh
