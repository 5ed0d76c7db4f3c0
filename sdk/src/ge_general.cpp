// General wrappers: each forwards to one table entry. The table is valid from the first load to the
// last end; calling a wrapper outside that window is a bug in the caller.
#include "ge_general.h"

#include "ge_host_text.h"

// The host's buffer is converted first and released only afterwards, so the returned GeString
// never points into freed memory; malformed UTF-8 in it comes out as U+FFFD through
// StringFromUtf8.
GeString TakeHostText(char* text) {
  if (text == nullptr) return GeString();
  GeString s = StringFromUtf8(text);
  GeHost()->text_free(text);
  return s;
}

// ToText joins folder and name with one '/' before encoding. Callers pass the temporary's c_str()
// straight into a host call, so that pointer lives only until the end of the call's full
// expression.
std::string PathUtf8(const GePath& path) { return ToUtf8(ToText(path)); }

void GeConsolePrint(const GeString& line) { GeHost()->console_print(ToUtf8(line).c_str()); }

int32_t GeMessageBox(const GeString& text, int32_t style) {
  return GeHost()->message_box(ToUtf8(text).c_str(), style);
}

void GeOpenUrl(const GeString& url) { GeHost()->open_url(ToUtf8(url).c_str()); }

// Untagged blocks carry this unit's name: a path would put the build folder into the module.
void* GeMemAlloc(size_t size) { return GeHost()->mem_alloc(size, "ge_general", __LINE__); }

// Unlike GeMemAlloc, the caller's own file and line reach the host unchanged.
void* GeMemAllocTagged(size_t size, const char* file, int32_t line) {
  return GeHost()->mem_alloc(size, file, line);
}

void GeMemFree(void* memory) { GeHost()->mem_free(memory); }

// A null answer from host_folder becomes an empty GeString, which PathFromString turns into a
// GePath with empty folder and name.
GePath GeHostFolder(int32_t kind) { return PathFromString(TakeHostText(GeHost()->host_folder(kind))); }

// The host takes ints, not bools, so mustBeFolder is sent as 1 or 0 and any non-zero answer counts
// as true.
bool GePathExists(const GePath& path, bool mustBeFolder) {
  return GeHost()->path_exists(PathUtf8(path).c_str(), mustBeFolder ? 1 : 0) != 0;
}

bool GeCreateFolder(const GePath& path) { return GeHost()->create_folder(PathUtf8(path).c_str()) != 0; }

void GePostCoreMessage(int32_t id, intptr_t p1, intptr_t p2) { GeHost()->post_core_message(id, p1, p2); }

void GeRequestRedraw(int32_t flags) { GeHost()->request_redraw(flags); }

bool GeRunCommand(int32_t id, int32_t subId) { return GeHost()->run_command(id, subId) != 0; }

void GeStatusBusy() { GeHost()->status_busy(); }

void GeStatusIdle() { GeHost()->status_idle(); }

bool GeShowImageFile(const GePath& path) { return GeHost()->show_image_file(PathUtf8(path).c_str()) != 0; }

void GeSetPointerKind(int32_t kind) { GeHost()->set_pointer_kind(kind); }

bool GeLoadPluginResources(const GePath& pluginFolder) {
  return GeHost()->load_plugin_resources(PathUtf8(pluginFolder).c_str()) != 0;
}

// --- settings ---

GeSettings::~GeSettings() {
  // Only a GeSettings made with owned_ true releases its handle. A non-owning wrapper leaves the
  // handle to whoever made it, and a null handle is never passed to settings_free.
  if (owned_ && handle_ != nullptr) GeHost()->settings_free(handle_);
}

// The wrapper is heap-allocated and owns the new handle; release it with FreeSettings so the
// destructor frees the host side too.
GeSettings* NewSettings() { return new GeSettings(GeHost()->settings_new(0), true); }

// The caller's pointer is cleared after the delete, so a second FreeSettings on the same variable
// deletes nullptr, which does nothing.
void FreeSettings(GeSettings*& settings) {
  delete settings;
  settings = nullptr;
}

int32_t GetIntKey(const GeSettings& settings, int32_t key, int32_t fallback) {
  return GeHost()->settings_get_int(settings.Handle(), key, fallback);
}

intptr_t GetWideKey(const GeSettings& settings, int32_t key, intptr_t fallback) {
  return GeHost()->settings_get_wide(settings.Handle(), key, fallback);
}

void SetBoolKey(GeSettings& settings, int32_t key, bool value) {
  GeHost()->settings_set_bool(settings.Handle(), key, value ? 1 : 0);
}

void SetTextKey(GeSettings& settings, int32_t key, const GeString& text) {
  GeHost()->settings_set_text(settings.Handle(), key, ToUtf8(text).c_str());
}

int32_t SettingsId(const GeSettings& settings) { return GeHost()->settings_id(settings.Handle()); }

// --- files and folder scans ---

GeFile* NewFile() { return GeHost()->file_new(); }

bool OpenFile(GeFile* file, const GePath& path, int32_t mode, int32_t errorDialog, int32_t byteOrder,
              int32_t type, int32_t creator) {
  return GeHost()->file_open(file, PathUtf8(path).c_str(), mode, errorDialog, byteOrder, type, creator) != 0;
}

bool CloseFile(GeFile* file) { return GeHost()->file_close(file) != 0; }

// A null file is skipped and the caller's pointer is always cleared, so repeating the call is
// harmless.
void FreeFile(GeFile*& file) {
  if (file != nullptr) GeHost()->file_free(file);
  file = nullptr;
}

GeFolderScan* NewFolderScan() { return GeHost()->scan_new(); }

bool BeginScan(GeFolderScan* scan, const GePath& folder, int32_t flags) {
  return GeHost()->scan_begin(scan, PathUtf8(folder).c_str(), flags) != 0;
}

bool NextEntry(GeFolderScan* scan) { return GeHost()->scan_next(scan) != 0; }

// The name is converted in place, and this wrapper does not pass it to text_free.
GeString EntryName(const GeFolderScan* scan) { return StringFromUtf8(GeHost()->scan_entry_name(scan)); }

bool EntryIsFolder(const GeFolderScan* scan) { return GeHost()->scan_entry_is_folder(scan) != 0; }

// Like FreeFile: null is skipped and the variable is cleared either way.
void FreeFolderScan(GeFolderScan*& scan) {
  if (scan != nullptr) GeHost()->scan_free(scan);
  scan = nullptr;
}
