// General host operations for the module: console, boxes, memory, folders, settings, files, folder scans.
// Marked [any thread] where the host allows it; the rest belong to the host's GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include "ge_host_table.h"
#include "ge_string.h"

// The host's numbers the module uses, named once in the C header.
constexpr int32_t KEY_QUALIFIER = GE_KEY_QUALIFIER;        // int32 qualifier of an action
constexpr int32_t KEY_CORE_P1 = GE_KEY_CORE_P1;            // first parameter of a core message
constexpr int32_t KEY_CORE_P2 = GE_KEY_CORE_P2;            // second parameter of a core message
constexpr int32_t KEY_CORE_ID = GE_KEY_CORE_ID;
constexpr int32_t KEY_ELEMENT_ID = GE_KEY_ELEMENT_ID;
constexpr int32_t KEY_IS_BUTTON = GE_KEY_IS_BUTTON;
constexpr int32_t KEY_TOOLTIP = GE_KEY_TOOLTIP;
constexpr int32_t KEY_PATH_SELECTS_FOLDER = GE_KEY_PATH_SELECTS_FOLDER;
constexpr int32_t FORMAT_FLOAT = GE_FORMAT_FLOAT;
constexpr int32_t FILE_TYPE_SCENE = GE_FILE_TYPE_SCENE;
constexpr int32_t FILE_CREATOR = GE_FILE_CREATOR;
constexpr int32_t MSG_LAYOUT = GE_MSG_LAYOUT;
constexpr int32_t MSG_INIT_VALUES = GE_MSG_INIT_VALUES;
constexpr int32_t MSG_CORE = GE_MSG_CORE;
constexpr int32_t MSG_SYNC = GE_MSG_SYNC;
constexpr int32_t MSG_ACTION = GE_MSG_ACTION;
constexpr int32_t MSG_ASK_CLOSE = GE_MSG_ASK_CLOSE;
constexpr int32_t MSG_TIMER = GE_MSG_TIMER;
constexpr int32_t MSG_DESTROY_WINDOW = GE_MSG_DESTROY_WINDOW;
constexpr int32_t QUALIFIER_SHIFT_CTRL = GE_QUALIFIER_SHIFT_CTRL;
constexpr int32_t FORMAT_ID_HDR = GE_FORMAT_HDR;
constexpr int32_t GUI_ID_PATH_FIELD = GE_GUI_PATH_FIELD;
constexpr int32_t GUI_ID_IMAGE_BUTTON = GE_GUI_IMAGE_BUTTON;
constexpr int32_t SHADER_TYPE_BITMAP = GE_SHADER_BITMAP;
constexpr int32_t HOST_FOLDER_USER = GE_HOST_FOLDER_USER;
constexpr int32_t BOX_PLAIN = GE_BOX_PLAIN;
constexpr int32_t BOX_WARNING = GE_BOX_WARNING;
constexpr int32_t BOX_YES_NO = GE_BOX_YES_NO;
constexpr int32_t BOX_ANSWER_YES = GE_ANSWER_YES;
constexpr int32_t FILE_OPEN_WRITE = GE_FILE_WRITE;

// The host's table, kept by c4d_main at the first load; null before it and after the last unload.
const GeHostTable* GeHost();

void GeConsolePrint(const GeString& line);                 // [any thread]
int32_t GeMessageBox(const GeString& text, int32_t style); // [any thread] the answer (6 = Yes)
void GeOpenUrl(const GeString& url);
void* GeMemAlloc(size_t size);                                        // [any thread] zero-filled
void* GeMemAllocTagged(size_t size, const char* file, int32_t line);  // [any thread] zero-filled
void GeMemFree(void* memory);                                         // [any thread]
GePath GePluginFolder();          // the folder of the module file
GePath GeHostFolder(int32_t kind);  // [any thread]
bool GePathExists(const GePath& path, bool mustBeFolder);  // [any thread]
bool GeCreateFolder(const GePath& path);                   // [any thread] one level only
void GePostCoreMessage(int32_t id, intptr_t p1, intptr_t p2);  // [any thread]
void GeRequestRedraw(int32_t flags);                           // [any thread]
bool GeRunCommand(int32_t id, int32_t subId);
void GeStatusBusy();  // [any thread]
void GeStatusIdle();  // [any thread]
bool GeShowImageFile(const GePath& path);
void GeSetPointerKind(int32_t kind);
bool GeLoadPluginResources(const GePath& pluginFolder);

// A host key/value container. Owning when made by NewSettings; a borrowed view for host messages.
class GeSettings {
 public:
  explicit GeSettings(GeHostSettings* handle = nullptr, bool owned = false) : handle_(handle), owned_(owned) {}
  ~GeSettings();
  GeSettings(const GeSettings&) = delete;
  GeSettings& operator=(const GeSettings&) = delete;
  GeHostSettings* Handle() const { return handle_; }
 private:
  GeHostSettings* handle_;
  bool owned_;
};
GeSettings* NewSettings();
void FreeSettings(GeSettings*& settings);
int32_t GetIntKey(const GeSettings& settings, int32_t key, int32_t fallback);
intptr_t GetWideKey(const GeSettings& settings, int32_t key, intptr_t fallback);
void SetBoolKey(GeSettings& settings, int32_t key, bool value);
void SetTextKey(GeSettings& settings, int32_t key, const GeString& text);
int32_t SettingsId(const GeSettings& settings);

// Files and folder scans are host objects; the pointers are the host's handles.
using GeFile = GeHostFile;
using GeFolderScan = GeHostFolderScan;
GeFile* NewFile();
bool OpenFile(GeFile* file, const GePath& path, int32_t mode, int32_t errorDialog, int32_t byteOrder,
              int32_t type, int32_t creator);
bool CloseFile(GeFile* file);
void FreeFile(GeFile*& file);
GeFolderScan* NewFolderScan();
bool BeginScan(GeFolderScan* scan, const GePath& folder, int32_t flags);
bool NextEntry(GeFolderScan* scan);
GeString EntryName(const GeFolderScan* scan);
bool EntryIsFolder(const GeFolderScan* scan);
void FreeFolderScan(GeFolderScan*& scan);
