// General host operations for the module: console, boxes, memory, folders, settings, files, folder scans.
// Marked [any thread] where the host allows it; the rest belong to the host's GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include "ge_host_table.h"
#include "ge_string.h"

// Four-character codes and host-defined numbers the module passes through unchanged.
constexpr int32_t GeFourCC(const char (&c)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}
constexpr int32_t KEY_QUALIFIER = GeFourCC("ipqa");       // int32 qualifier of an action
constexpr int32_t KEY_CORE_P1 = GeFourCC("Mci1");         // first parameter of a core message
constexpr int32_t KEY_CORE_P2 = GeFourCC("Mci2");         // second parameter of a core message
constexpr int32_t KEY_CORE_ID = GeFourCC("MciI");
constexpr int32_t KEY_ELEMENT_ID = GeFourCC("meid");
constexpr int32_t KEY_IS_BUTTON = GeFourCC("butt");       // bool: an image element acts as a button
constexpr int32_t KEY_TOOLTIP = GeFourCC("ttip");         // text
constexpr int32_t KEY_PATH_SELECTS_FOLDER = 10000;        // bool: a path field selects a folder
constexpr int32_t FORMAT_FLOAT = GeFourCC("frea");        // number format of a float field
constexpr int32_t FILE_TYPE_SCENE = GeFourCC("C4DC");
constexpr int32_t FILE_CREATOR = GeFourCC("C4D1");
constexpr int32_t MSG_LAYOUT = GeFourCC("bINI");
constexpr int32_t MSG_INIT_VALUES = GeFourCC("bVIN");
constexpr int32_t MSG_CORE = GeFourCC("MciM");
constexpr int32_t MSG_SYNC = GeFourCC("sync");
constexpr int32_t MSG_ACTION = GeFourCC("bACT");
constexpr int32_t MSG_ASK_CLOSE = GeFourCC("chkc");
constexpr int32_t MSG_TIMER = 10020;
constexpr int32_t MSG_DESTROY_WINDOW = GeFourCC("dsty");
constexpr int32_t QUALIFIER_SHIFT_CTRL = 3;
constexpr int32_t FORMAT_ID_HDR = 1001379;
constexpr int32_t GUI_ID_PATH_FIELD = 1000478;
constexpr int32_t GUI_ID_IMAGE_BUTTON = 1000479;
constexpr int32_t SHADER_TYPE_BITMAP = 5833;
constexpr int32_t HOST_FOLDER_USER = 8;
constexpr int32_t BOX_PLAIN = 0;
constexpr int32_t BOX_WARNING = 48;
constexpr int32_t BOX_YES_NO = 36;
constexpr int32_t BOX_ANSWER_YES = 6;
constexpr int32_t FILE_OPEN_WRITE = 2;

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
