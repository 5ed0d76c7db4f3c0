// The headless host: loads a plug-in folder's module with dlopen, hands it the host table, and plays the
// host application's part for tests and for the command-line host.
//
// Threads: the thread that constructs the HeadlessHost is its GUI thread. Load/Start/Unload, commands,
// dialogs, the document and Pump* MUST be called on it. Entries of the host table marked [any thread]
// (console, boxes, core messages, redraw requests, status bar, files, bitmaps, threads) are safe from any
// thread; what they record is read here under a lock. One HeadlessHost exists per process at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_scene.h"

struct GeHostTable;

namespace hh {

struct BoxRecord {
  std::string text;  // UTF-8
  int32_t style = 0;
  int32_t answer = 0;
  bool fromModuleThread = false;  // shown from a thread the module made (its worker), not the GUI thread
};

// Host calls a test can make fail as a real host's may: thread_start answers 0, file_new null, file_close 0
// (the file is closed all the same), node_set_parameter 0 (nothing set), field_get_float 0 (nothing read).
enum class HostCall { ThreadStart, FileNew, FileClose, NodeParameter, FloatRead };

// A block the module has from the host's allocator and has not yet freed, with the tag it was asked for under.
struct AllocationRecord {
  std::string file;  // as the module passed it
  int32_t line = 0;
  size_t size = 0;
};

// A file the module asked the host to open, with every argument of the call.
struct FileOpenRecord {
  std::string path;
  int32_t mode = 0, errorDialog = 0, byteOrder = 0, type = 0, creator = 0;
};

struct CommandRecord {
  int32_t id = 0;
  std::string name;
  int32_t info = 0;
  bool hasIcon = false;
  std::string help;
};

// One node of a dialog's layout tree.
struct LayoutNode {
  std::string kind;   // "dialog", "group", "button", "label", "text", "slider", "rule", "custom"
  int32_t id = 0;
  std::string text;   // title, caption or label text (UTF-8)
  int32_t flags = 0;
  int32_t columns = 0, rows = 0, groupFlags = 0;
  int32_t width = 0, height = 0;           // initial / minimum sizes as given
  int32_t border[4] = {0, 0, 0, 0};        // groups: left, top, right, bottom
  int32_t guiType = 0;                     // custom elements
  std::vector<std::pair<int32_t, std::string>> settings;  // custom elements: key -> value as text
  std::string image;                       // custom elements: picture path set by SetButtonImage
  bool imageLoaded = false;                // custom elements: that picture could be loaded and is shown
  int32_t refreshes = 0;                   // groups: layout refreshes since the group was added
  std::vector<LayoutNode> children;
};

struct MenuNode {
  std::string title;
  std::vector<std::pair<int32_t, std::string>> items;  // id, text
};

// How the module last set a number field: beside the value, its range, step, format and slider settings.
struct FloatSettings {
  double min = 0, max = 0, step = 0;
  int32_t format = 0;
  double sliderMin = 0, sliderMax = 0;
  int32_t quadratic = 0, tristate = 0;
};

// Where and how large the module asked for a window, at its latest open request (-1: the host decides).
struct WindowPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// A window the plug-in opened, as the user sees it.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual bool IsOpen() const = 0;
  virtual int32_t PluginId() const = 0;
  virtual int32_t SubId() const = 0;
  virtual std::string Title() const = 0;
  virtual const LayoutNode& Layout() const = 0;
  virtual const std::vector<MenuNode>& Menus() const = 0;
  virtual std::string LayoutText() const = 0;  // the tree and the menus as indented text
  virtual std::string Text(int32_t id) const = 0;  // a field's text (UTF-8); "" if none
  virtual double Float(int32_t id) const = 0;
  virtual FloatSettings FloatSettingsOf(int32_t id) const = 0;  // all 0 for a field the module never set
  virtual WindowPlacement Placement() const = 0;  // all 0 until the module asks to open it
  virtual bool HasGadget(int32_t id) const = 0;
  // Acting as the user. Each of these delivers its message(s) synchronously on the calling (GUI) thread.
  virtual void SetText(int32_t id, const std::string& utf8) = 0;   // typing into a field (no action)
  virtual void SetFloat(int32_t id, double value) = 0;             // dragging a slider (no action)
  virtual int32_t Press(int32_t id, int32_t qualifier = 0) = 0;    // a button or menu item: 'bACT'
  virtual void Close() = 0;                                         // the window's close box
};

struct ScriptedAnswers;

class HeadlessHost {
 public:
  HeadlessHost();
  ~HeadlessHost();  // unloads a loaded module
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // --- set-up (before Load) ---
  void SetHostFolder(int32_t kind, const std::string& path);  // GE_HOST_FOLDER_USER: a fresh temp folder
  void SetApiVersion(int32_t version);                         // default GE_HOST_API_VERSION

  // --- the module ---
  // dlopen + c4d_main load; on failure `error` names why. The module is the one file named *.so in the
  // plug-in folder, or the file the caller names.
  bool Load(const std::string& pluginFolder, std::string& error);
  bool Load(const std::string& pluginFolder, const std::string& moduleFile, std::string& error);
  int32_t Start();                                  // c4d_main start
  int32_t Message(int32_t id, void* data);          // c4d_main message
  void Unload();                                    // deleters of every command, c4d_main end, dlclose
  // Raw c4d_main with the module's entry (for tests of the entry itself); -99 when nothing is loaded.
  int32_t CallEntry(int32_t action, void* p1, void* p2, void* p3);
  const GeHostTable* Table() const;  // valid from construction, also before Load
  std::string ModulePath() const;
  // The host's own temporary folder (the default host folders live there), made at construction and
  // removed at destruction; a process ended by a signal removes it itself.
  std::string TemporaryFolder() const;

  // --- what the plug-in showed ---
  std::vector<std::string> Console() const;
  void ClearConsole();
  void SetConsoleEcho(std::function<void(const std::string&)> echo);  // also called for each line
  std::vector<BoxRecord> Boxes() const;
  void ClearBoxes();
  // Answers for message boxes, used in order. With none left, a GE_BOX_YES_NO box answers
  // GE_ANSWER_NO and every other box GE_ANSWER_OK. A handler, when set, is asked instead, on the thread that shows the box.
  void ScriptBoxAnswer(int32_t answer);
  void SetBoxHandler(std::function<int32_t(const std::string& text, int32_t style)> handler);
  std::vector<std::string> OpenedUrls() const;
  std::vector<std::string> ShownImageFiles() const;
  void SetShowImageHandler(std::function<void(const std::string& path)> handler);
  std::vector<int32_t> PointerKinds() const;
  int64_t StatusBusyCount() const;
  int64_t StatusIdleCount() const;
  // The busy indicator shows: a status_busy has not been followed by a status_idle.
  bool StatusBarBusy() const;
  // Called on the thread that clears the status bar, after the update that it sends is queued.
  void SetStatusIdleHandler(std::function<void()> handler);
  int64_t ThreadWaitCount() const;  // thread_wait calls
  // Threads the module made whose body is running; 0 once every body it started has returned.
  int32_t RunningThreads() const;
  std::vector<std::pair<int32_t, int32_t>> ThreadStarts() const;  // mode and priority of every thread_start
  std::vector<FileOpenRecord> FileOpens() const;  // every file_open, in order
  int64_t RedrawRequests() const;
  std::vector<std::pair<int32_t, int32_t>> RanCommands() const;  // every GeRunCommand, known or not
  std::vector<std::string> LoadedResourceFolders() const;
  void FailResourceLoading(bool fail);
  // Allocation faults for registration tests: the next n mem_alloc calls answer null; or only the n-th
  // from now (1 = the next), the ones before it succeeding.
  void FailNextAllocations(int32_t count);
  void FailAllocation(int32_t nth);
  // The module's blocks that are still allocated, oldest first, with their tags.
  std::vector<AllocationRecord> Allocations() const;
  void RefuseRegistration(int32_t commandId);  // the host answers false for that id
  void FailNext(HostCall call, int32_t count);  // the next `count` calls of that kind fail
  // As a host whose new threads run to their end before thread_start returns (a scheduler may do that).
  void EndThreadBodiesBeforeStartReturns(bool on);

  // --- commands ---
  std::vector<CommandRecord> Commands() const;
  bool RunCommand(int32_t id);  // as the user choosing it from the menu
  // As the host restoring a saved layout that holds a window of that command: the command's restore gets
  // the saved window as layout data, and only a restore that hands it back opens a window. False for an
  // unknown id or when the command did not restore.
  bool RestoreLayout(int32_t commandId);

  // --- dialogs ---
  DialogView* FindDialog(int32_t pluginId);  // an open window of that plug-in id, else null
  void PostCoreMessage(int32_t id, intptr_t p1, intptr_t p2);  // as another part of the host would

  // --- the GUI thread's queue (core messages, redraw requests) ---
  int32_t Pump();  // delivers what is queued now; returns how many
  // Pumps until cond() holds or the time passes; true when it held.
  bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

  // --- the document: this host's own, empty at construction ---
  std::string DocumentJson() const;            // the active document in the host's scene format
  bool SaveDocument(const std::string& path, std::string& error) const;  // replaced only when complete
  void ResetDocument();                        // an empty document
  bool LoadDocument(const std::string& path, std::string& error);  // replaces the active document
  using SceneEvent = scene::Event;
  std::vector<SceneEvent> SceneEvents() const;  // merges (flags), messages, updates, parameters set

  struct Impl;
 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hh
