// The headless host: the module's life (load, start, message, unload), the GUI thread's queue, and what
// the plug-in showed.
#include "headless_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host_dialog.h"
#include "host_impl.h"
#include "host_imaging.h"
#include "leftover_names.h"
#include "temporary_base.h"

namespace hh {

namespace {

// The one live host's state, published by the HeadlessHost constructor through compare-exchange
// and cleared by its destructor. CurrentHost reads it, so table entries, which are plain function
// pointers with nothing captured, can still reach the host.
std::atomic<HeadlessHost::Impl*> g_host{nullptr};

// A module is a regular file whose name ends in this suffix and is longer than it, so a file named
// only ".so" is never picked.
constexpr const char* kModuleSuffix = ".so";
// CallEntry returns this when no module is loaded, so Start and Message before Load or after
// Unload never call a null entry.
constexpr int32_t kNotLoaded = -99;
// A slice of PumpUntil's wait: conditions that other threads change without posting are seen this late.
constexpr std::chrono::milliseconds kPumpSlice{20};

// The document the table's document entries work on: the current host's.
scene::Document* ActiveDocument() {
  // Gives null while no host is published, for example after the destructor has cleared g_host.
  HeadlessHost::Impl* host = CurrentHost();
  return host != nullptr ? &host->document : nullptr;
}

// The folder with its "user" folder inside, or nothing: a failure removes what was made, and says why.
std::string MakeTempRoot() {
  std::string parent, error;
  // TemporaryBase chooses the parent folder, and its error text becomes the exception's message.
  if (!TemporaryBase(parent, error)) throw std::runtime_error(error);
  std::string made = hostimg::TemporaryFolderPattern(parent);
  // mkdtemp rewrites the pattern in place, which is why `made` must be a writable string;
  // afterwards it names the folder that was created.
  if (mkdtemp(made.data()) == nullptr)
    throw std::runtime_error("cannot make the host's temporary folder in " + parent + ": " + std::strerror(errno));
  if (mkdir((made + "/user").c_str(), 0777) != 0) {
    // errno is saved before rmdir, because rmdir could overwrite it and the message would then
    // give the wrong cause.
    const int err = errno;
    ::rmdir(made.c_str());
    throw std::runtime_error("cannot make the host's temporary folder in " + parent + ": " + std::strerror(err));
  }
  return made;
}

// The folder's module files: its files named *.so, sorted by name.
std::vector<std::string> ModuleFiles(const std::string& folder) {
  std::vector<std::string> names;
  const std::string suffix = kModuleSuffix;
  // With the error_code overload, a folder that cannot be opened yields an empty list instead of
  // an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // "plugin.so" qualifies but "plugin.so.bak" and ".so" do not. IsFile also drops directories
    // whose names happen to end in .so.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        IsFile(entry.path().string()))
      names.push_back(name);
  }
  // Sorting by name makes the module list in Load's "more than one module" error the same on every
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

HeadlessHost::Impl* CurrentHost() { return g_host.load(); }

// --- Impl ---

HeadlessHost::Impl::Impl() : tempRoot(MakeTempRoot()) {
  table.size = sizeof(GeHostTable);
  table.version = GE_HOST_TABLE_VERSION;
  InstallGeneralEntries(table);
  InstallObjectEntries(table);
  InstallDialogEntries(table);
  // The scene entries are bound to ActiveDocument at compile time, so they look up the document
  // through the current host on each call instead of holding a pointer to it.
  scene::InstallEntries<&ActiveDocument>(table);
  // The document's parameter entry, behind the host's fault hook.
  setSceneParameter = table.node_set_parameter;
  // The lambda captures nothing, so it converts to the table's function-pointer type. It reaches
  // the host through WithHost, with 0 as the fallback result. After
  // FailNext(HostCall::NodeParameter, n), the next n calls return 0 without touching the document.
  table.node_set_parameter = [](GeHostNode* node, int32_t parameter, const GeHostValue* value, int32_t flags) {
    return WithHost(0, [&](Impl& host) {
      return host.CallFails(HostCall::NodeParameter) ? 0 : host.setSceneParameter(node, parameter, value, flags);
    });
  };
  // `entries` keeps the table exactly as installed at this point, before GuardEntries is applied
  // to `table`.
  entries = table;
  GuardEntries(table);
}

// Dialogs are destroyed first, while liveElements still exists, because each dialog's destructor
// erases its elements from it. After that the temporary root and everything under it is removed,
// and any errors are ignored.
HeadlessHost::Impl::~Impl() {
  dialogs.clear();
  std::error_code ignored;
  std::filesystem::remove_all(tempRoot, ignored);
}

// A linear scan by serial. Callers keep serials instead of pointers so they can find a dialog
// again after a callback that may have freed it.
GeHostDialog* HeadlessHost::Impl::FindDialogBySerial(uint64_t serial) const {
  for (const auto& d : dialogs)
    if (d->Serial() == serial) return d.get();
  return nullptr;
}

// The event is pushed under the lock and waiters are notified after the lock is released.
// PostCoreMessage can call this from any thread, and a PumpUntil waiting on queueReady wakes up.
void HeadlessHost::Impl::Enqueue(const QueuedEvent& event) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(event);
  }
  queueReady.notify_all();
}

void HeadlessHost::Impl::DeliverEvent(const QueuedEvent& event) {
  // Handlers may open, close or free dialogs: deliver to the windows open now, each found again first.
  std::vector<uint64_t> serials;
  // The set of receivers is fixed before the first delivery. A dialog opened by a handler during
  // this event does not receive it.
  for (const auto& d : dialogs)
    if (d->IsOpen()) serials.push_back(d->Serial());
  for (const uint64_t serial : serials) {
    GeHostDialog* dialog = FindDialogBySerial(serial);
    // A dialog that an earlier handler closed or freed is skipped.
    if (dialog != nullptr && dialog->IsOpen()) dialog->DeliverCore(event.id, event.p1, event.p2);
  }
}

int32_t HeadlessHost::Impl::PumpQueue() {
  std::deque<QueuedEvent> taken;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    // The queue is swapped out under the lock so delivery runs without it. Events posted during
    // delivery wait for the next pump.
    taken.swap(queue);
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    // For the queue redraw, redraw, core, redraw, the first redraw is skipped and the rest are
    // delivered. The count returned is still 4, because skipped redraws count as taken.
    if (taken[i].redraw && i + 1 < taken.size() && taken[i + 1].redraw) continue;  // one redraw serves a run
    DeliverEvent(taken[i]);
  }
  return static_cast<int32_t>(taken.size());
}

void HeadlessHost::Impl::RecordConsole(const std::string& line) {
  std::function<void(const std::string&)> echo;
  {
    std::lock_guard<std::mutex> lock(recordMutex);
    console.push_back(line);
    // The echo is copied under the lock and called after the lock is released. An echo that calls
    // Console or SetConsoleEcho would otherwise deadlock on the non-recursive recordMutex.
    echo = consoleEcho;
  }
  if (echo) echo(line);
}

int32_t HeadlessHost::Impl::AnswerBox(const std::string& text, int32_t style) {
  std::function<int32_t(const std::string&, int32_t)> handler;
  // The default answer is No for a yes/no box and OK for every other style. A scripted answer,
  // used oldest first, takes precedence over the handler.
  int32_t answer = style == GE_BOX_YES_NO ? GE_ANSWER_NO : GE_ANSWER_OK;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(recordMutex);
    if (!scriptedAnswers.empty()) {
      answer = scriptedAnswers.front();
      scriptedAnswers.pop_front();
      scripted = true;
    } else {
      handler = boxHandler;
    }
  }
  // The handler runs outside recordMutex, so it may call the recording methods itself.
  if (!scripted && handler) answer = handler(text, style);
  // This is computed before recordMutex is taken again, because OnModuleThread locks threadsMutex
  // and the two locks are then never held together. The record keeps the answer that was actually
  // returned.
  const bool fromModuleThread = OnModuleThread();
  std::lock_guard<std::mutex> lock(recordMutex);
  boxes.push_back(BoxRecord{text, style, answer, fromModuleThread});
  return answer;
}

bool HeadlessHost::Impl::OnModuleThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(threadsMutex);
  // True only on the body thread of a thread that the host started and still lists, matched by
  // bodyId.
  return std::any_of(threads.begin(), threads.end(), [&](const GeHostThread* t) { return t->bodyId.load() == self; });
}

bool HeadlessHost::Impl::CallFails(HostCall call) {
  std::lock_guard<std::mutex> lock(recordMutex);
  const auto it = failingCalls.find(call);
  // Each failing call uses up one count. For example, FailNext(c, 2) makes the next two calls fail
  // and lets the third one pass.
  if (it == failingCalls.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

std::string HeadlessHost::Impl::HostFolder(int32_t kind) {
  std::lock_guard<std::mutex> lock(recordMutex);
  const auto it = folders.find(kind);
  // A folder set with SetHostFolder wins, including for the user folder.
  if (it != folders.end()) return it->second;
  if (kind == GE_HOST_FOLDER_USER) return tempRoot + "/user";
  // Any other kind gets a folder created on first use and remembered, for example kind 3 gives
  // tempRoot + "/folder-3". A failure from mkdir is ignored.
  const std::string folder = tempRoot + "/folder-" + std::to_string(kind);
  mkdir(folder.c_str(), 0755);
  folders[kind] = folder;
  return folder;
}

int32_t HeadlessHost::Impl::ExecuteCommand(int32_t id) {
  // The first registered command with the id is used. An unknown id, or a command without an
  // execute callback, gives 0.
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [id](const RegisteredCommand& c) { return c.record.id == id; });
  if (it == commands.end() || it->callbacks == nullptr || it->callbacks->execute == nullptr) return 0;
  // execute may register more commands: keep nothing that points into the list.
  const GeCommandCallbacks* callbacks = it->callbacks;
  void* user = it->user;
  return callbacks->execute(user, document.Handle());
}

int32_t HeadlessHost::Impl::RestoreCommandLayout(int32_t id) {
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [id](const RegisteredCommand& c) { return c.record.id == id; });
  if (it == commands.end() || it->callbacks == nullptr || it->callbacks->restore_layout == nullptr) return 0;
  const GeCommandCallbacks* callbacks = it->callbacks;
  void* user = it->user;
  // A fresh SavedWindow carrying only the id is handed to restore_layout.
  SavedWindow saved{id};
  // `restoring` is saved and put back around the call. A nested restore started from inside
  // restore_layout sees its own record, and the outer one is current again afterwards.
  const SavedWindow* const outer = restoring;
  restoring = &saved;
  const int32_t restored = callbacks->restore_layout(user, &saved);
  restoring = outer;
  return restored;
}

void HeadlessHost::Impl::DestroyCommands() {
  // Last registered first; a deleter may register or free more, so take one at a time.
  while (!commands.empty()) {
    // The element is copied before pop_back, so destroy still receives its callbacks and user
    // after the slot is gone.
    const RegisteredCommand command = commands.back();
    commands.pop_back();
    if (command.callbacks != nullptr && command.callbacks->destroy != nullptr) command.callbacks->destroy(command.user);
  }
}

void HeadlessHost::Impl::DropDialogs() {
  std::vector<std::unique_ptr<GeHostDialog>> dropped;
  // The list is emptied before any dialog is closed. Code reached while closing then finds no
  // dialogs, and the dropped ones are destroyed at the end of the scope.
  dropped.swap(dialogs);
  for (auto& d : dropped) d->CloseSilently();
}

void HeadlessHost::Impl::WaitForThreads() {
  std::vector<GeHostThread*> running;
  {
    std::lock_guard<std::mutex> lock(threadsMutex);
    // The list is copied under the lock, and each thread is waited on through the table's own
    // entry without holding threadsMutex.
    running.assign(threads.begin(), threads.end());
  }
  for (GeHostThread* thread : running) table.thread_wait(thread);
}

// --- HeadlessHost ---

HeadlessHost::HeadlessHost() : impl_(std::make_unique<Impl>()) {
  Impl* expected = nullptr;
  // Only one host may exist per process. If the constructor throws here, impl_ is already built
  // and its destructor removes the temporary folder.
  if (!g_host.compare_exchange_strong(expected, impl_.get()))
    throw std::logic_error("a HeadlessHost already exists in this process");
}

HeadlessHost::~HeadlessHost() {
  // The module is unloaded first. Dialogs still open afterwards, including ones from a host that
  // never loaded a module, are closed before the host is unpublished.
  Unload();
  impl_->DropDialogs();
  g_host.store(nullptr);
}

void HeadlessHost::SetHostFolder(int32_t kind, const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // This overrides the folder for later HostFolder calls of that kind, including the user folder.
  impl_->folders[kind] = path;
}

// The version reaches the module as the first argument of the load action, so it must be set
// before Load.
void HeadlessHost::SetApiVersion(int32_t version) { impl_->apiVersion = version; }

bool HeadlessHost::Load(const std::string& pluginFolder, std::string& error) {
  // An empty module file name means that the folder's single *.so module is used.
  return Load(pluginFolder, std::string(), error);
}

bool HeadlessHost::Load(const std::string& pluginFolder, const std::string& moduleFile, std::string& error) {
  Impl& h = *impl_;
  // Only one module is loaded at a time, and Unload must come first.
  if (h.entry != nullptr) {
    error = "a module is already loaded: " + h.modulePath;
    return false;
  }
  if (!IsFolder(pluginFolder)) {
    error = "plug-in folder not found: " + pluginFolder;
    return false;
  }
  std::string name = moduleFile;
  if (name.empty()) {
    const std::vector<std::string> modules = ModuleFiles(pluginFolder);
    if (modules.empty()) {
      error = std::string("no module (a file named *") + kModuleSuffix + ") in the plug-in folder " + pluginFolder;
      return false;
    }
    if (modules.size() > 1) {
      error = "more than one module in the plug-in folder " + pluginFolder + ":";
      for (const std::string& m : modules) error += " " + m;
      return false;
    }
    name = modules.front();
  }
  const std::string file = pluginFolder + "/" + name;
  if (!IsFile(file)) {
    error = "no " + name + " in the plug-in folder " + pluginFolder;
    return false;
  }
  std::error_code ec;
  // canonical resolves symlinks and fails for a path that does not exist, so modulePath is an
  // absolute, resolved path.
  const std::string path = std::filesystem::canonical(file, ec).string();
  if (ec) {
    error = "cannot resolve " + file + ": " + ec.message();
    return false;
  }
  std::string loaderError;
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here instead of on a later
  // call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
  ModuleHandle module = ModuleHandle::Open(path, RTLD_NOW | RTLD_LOCAL, loaderError);
  if (!module) {
    error = "cannot load " + path + ": " + loaderError;
    return false;
  }
  void* symbol = module.Symbol("c4d_main", loaderError);
  if (symbol == nullptr) {
    error = path + " has no c4d_main: " + loaderError;
    return false;
  }
  // The module, its path and its entry are stored before the load action runs, so host calls made
  // during the load already see them.
  h.module = std::move(module);
  h.modulePath = path;
  h.entry = reinterpret_cast<GeModuleEntry>(symbol);
  // The API version travels as an integer widened into the pointer-sized first argument, followed
  // by the table and the module's path.
  const int32_t answer = h.entry(GE_ACTION_LOAD, reinterpret_cast<void*>(static_cast<intptr_t>(h.apiVersion)),
                                 &h.table, const_cast<char*>(h.modulePath.c_str()));
  // Any answer other than GE_ENTRY_DONE is treated as a refusal.
  if (answer != GE_ENTRY_DONE) {
    error = "c4d_main refused the load of " + path + " (answered " + std::to_string(answer) + ")";
    // No end action for a module that did not load; whatever it registered still goes.
    h.DestroyCommands();
    h.WaitForThreads();
    h.DropDialogs();
    h.entry = nullptr;
    h.modulePath.clear();
    std::string ignored;
    h.module.Close(ignored);
    return false;
  }
  return true;
}

int32_t HeadlessHost::Start() { return CallEntry(GE_ACTION_START, nullptr, nullptr, nullptr); }

int32_t HeadlessHost::Message(int32_t id, void* data) {
  return CallEntry(GE_ACTION_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(id)), data, nullptr);
}

void HeadlessHost::Unload() {
  Impl& h = *impl_;
  // Nothing happens when no module is loaded, which lets the destructor always call this.
  if (h.entry == nullptr) return;
  // The command objects own the dialogs and wait for their workers in their destructors.
  h.DestroyCommands();
  // The end action runs after the first round of command destruction. The second round destroys
  // any commands that the end action registered.
  h.entry(GE_ACTION_END, nullptr, nullptr, nullptr);
  h.DestroyCommands();
  h.WaitForThreads();
  h.DropDialogs();
  {
    std::lock_guard<std::mutex> lock(h.queueMutex);
    // Events still queued are dropped, so none is delivered after the module is gone.
    h.queue.clear();
  }
  h.entry = nullptr;
  h.modulePath.clear();
  const char* keep = std::getenv("ORVANTA_NO_DLCLOSE");
  // The module stays mapped only when the environment switch is exactly "1"; any other value
  // closes it.
  if (keep != nullptr && std::strcmp(keep, "1") == 0) {
    h.module.Keep();  // sanitizer builds: leak reports keep the module's frames
  } else {
    std::string ignored;
    h.module.Close(ignored);
  }
}

int32_t HeadlessHost::CallEntry(int32_t action, void* p1, void* p2, void* p3) {
  // An unloaded host answers kNotLoaded without calling anything.
  if (impl_->entry == nullptr) return kNotLoaded;
  return impl_->entry(action, p1, p2, p3);
}

// This is the live table that was handed to the module, not the `entries` copy.
const GeHostTable* HeadlessHost::Table() const { return &impl_->table; }

std::string HeadlessHost::ModulePath() const { return impl_->modulePath; }

std::string HeadlessHost::TemporaryFolder() const { return impl_->tempRoot; }

// --- what the plug-in showed ---

std::vector<std::string> HeadlessHost::Console() const {
  // Each getter returns a copy taken under recordMutex, so the result stays valid while module
  // threads keep recording.
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->console;
}

void HeadlessHost::ClearConsole() {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->console.clear();
}

void HeadlessHost::SetConsoleEcho(std::function<void(const std::string&)> echo) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // The echo is called for each later console line, outside the lock, on whichever thread records
  // the line.
  impl_->consoleEcho = std::move(echo);
}

std::vector<BoxRecord> HeadlessHost::Boxes() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->boxes;
}

void HeadlessHost::ClearBoxes() {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->boxes.clear();
}

void HeadlessHost::ScriptBoxAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // Queued answers are used oldest first, one per box, before the box handler is consulted.
  impl_->scriptedAnswers.push_back(answer);
}

void HeadlessHost::SetBoxHandler(std::function<int32_t(const std::string& text, int32_t style)> handler) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // The handler is consulted only when no scripted answer is left.
  impl_->boxHandler = std::move(handler);
}

std::vector<std::string> HeadlessHost::OpenedUrls() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->openedUrls;
}

std::vector<std::string> HeadlessHost::ShownImageFiles() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->shownImageFiles;
}

void HeadlessHost::SetShowImageHandler(std::function<void(const std::string& path)> handler) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->showImageHandler = std::move(handler);
}

std::vector<int32_t> HeadlessHost::PointerKinds() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->pointerKinds;
}

int64_t HeadlessHost::StatusBusyCount() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->busyCount;
}

int64_t HeadlessHost::StatusIdleCount() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->idleCount;
}

bool HeadlessHost::StatusBarBusy() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->statusBusy;
}

void HeadlessHost::SetStatusIdleHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->statusIdleHandler = std::move(handler);
}

int64_t HeadlessHost::ThreadWaitCount() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->threadWaits;
}

int32_t HeadlessHost::RunningThreads() const {
  std::lock_guard<std::mutex> lock(impl_->threadsMutex);
  // Only threads whose running flag is set are counted, not every thread the host lists.
  return static_cast<int32_t>(
      std::count_if(impl_->threads.begin(), impl_->threads.end(), [](const GeHostThread* t) { return t->running.load(); }));
}

std::vector<std::pair<int32_t, int32_t>> HeadlessHost::ThreadStarts() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->threadStarts;
}

std::vector<FileOpenRecord> HeadlessHost::FileOpens() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->fileOpens;
}

int64_t HeadlessHost::RedrawRequests() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->redrawRequests;
}

std::vector<std::pair<int32_t, int32_t>> HeadlessHost::RanCommands() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->ranCommands;
}

std::vector<std::string> HeadlessHost::LoadedResourceFolders() const {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  return impl_->resourceFolders;
}

void HeadlessHost::FailResourceLoading(bool fail) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->failResources = fail;
}

void HeadlessHost::FailNext(HostCall call, int32_t count) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // This replaces any remaining count instead of adding to it. A zero or negative count disarms
  // the call.
  impl_->failingCalls[call] = std::max(count, 0);
}

void HeadlessHost::EndThreadBodiesBeforeStartReturns(bool on) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  impl_->bodyEndsBeforeStartReturns = on;
}

void HeadlessHost::FailNextAllocations(int32_t count) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // With no allocations let through first, the next `count` allocations fail at once.
  impl_->passAllocations = 0;
  impl_->failAllocations = std::max(count, 0);
}

std::vector<AllocationRecord> HeadlessHost::Allocations() const {
  std::vector<std::pair<uint64_t, AllocationRecord>> live;
  {
    std::lock_guard<std::mutex> lock(impl_->recordMutex);
    for (const auto& entry : impl_->allocations) live.push_back(entry.second);
  }
  // Records are ordered by the 64-bit key stored with each of them, not by the map's own order.
  std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AllocationRecord> records;
  for (auto& entry : live) records.push_back(std::move(entry.second));
  return records;
}

void HeadlessHost::FailAllocation(int32_t nth) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // FailAllocation(3) lets two allocations through and fails the third. An nth of 0 or less
  // disarms the failure.
  impl_->passAllocations = std::max(nth - 1, 0);
  impl_->failAllocations = nth > 0 ? 1 : 0;
}

void HeadlessHost::RefuseRegistration(int32_t commandId) {
  std::lock_guard<std::mutex> lock(impl_->recordMutex);
  // Refused ids accumulate; nothing here removes one.
  impl_->refusedCommands.insert(commandId);
}

// --- commands and dialogs ---

std::vector<CommandRecord> HeadlessHost::Commands() const {
  std::vector<CommandRecord> records;
  for (const auto& c : impl_->commands) records.push_back(c.record);
  return records;
}

// False for an unknown id, for a command without an execute callback, or when execute answers 0.
bool HeadlessHost::RunCommand(int32_t id) { return impl_->ExecuteCommand(id) != 0; }

bool HeadlessHost::RestoreLayout(int32_t commandId) { return impl_->RestoreCommandLayout(commandId) != 0; }

DialogView* HeadlessHost::FindDialog(int32_t pluginId) {
  // Closed dialogs are skipped, and the first open dialog in creation order wins.
  for (const auto& d : impl_->dialogs)
    if (d->IsOpen() && d->PluginId() == pluginId) return d.get();
  return nullptr;
}

void HeadlessHost::PostCoreMessage(int32_t id, intptr_t p1, intptr_t p2) {
  // Posted messages are never redraws, so the pump never merges them.
  impl_->Enqueue(QueuedEvent{false, id, p1, p2});
}

int32_t HeadlessHost::Pump() { return impl_->PumpQueue(); }

bool HeadlessHost::PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each turn pumps before testing the condition, so a condition that already holds still costs
    // one pump. A zero timeout pumps once and then tests once.
    impl_->PumpQueue();
    if (cond()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(impl_->queueMutex);
    // The wait ends at the first of three things: a queued event, the end of the slice, or the
    // deadline. For example, a 50 ms timeout with an empty queue waits about 20, 20 and 10 ms.
    impl_->queueReady.wait_until(lock, std::min(deadline, now + kPumpSlice),
                                 [this] { return !impl_->queue.empty(); });
  }
}

// --- the document ---

std::string HeadlessHost::DocumentJson() const { return impl_->document.Json(); }

bool HeadlessHost::SaveDocument(const std::string& path, std::string& error) const {
  // Not the document's own in-place write: a failed save must not cost the person the file it replaces.
  return hostimg::SaveFile(path, impl_->document.Json() + '\n', error);
}

void HeadlessHost::ResetDocument() { impl_->document.Reset(); }

bool HeadlessHost::LoadDocument(const std::string& path, std::string& error) {
  // Load's success and its error text come straight from the document.
  return impl_->document.Load(path, error);
}

std::vector<HeadlessHost::SceneEvent> HeadlessHost::SceneEvents() const { return impl_->document.Events(); }

}  // namespace hh
