// The main command, its dialog and the capture worker. The command object owns the dialog by value and the
// dialog owns the worker `th` by value, so the job block lives exactly as long as the command object.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include "ge_sdk.h"
#include "orvanta_ids.h"

class CkString;

// A command of the host's, run once a capture is reported.
constexpr int32_t HOST_COMMAND_AFTER_CAPTURE = 465001801;

// The working folder under the host's folder of kind 8; the worker's temporary tile file lives there.
constexpr const char* WORK_FOLDER_NAME = "OrvantaHdr";
constexpr const char* TEMP_TILE_NAME = "hdr.tmp";

// The box a failed capture ends with, shown by the worker; the create action shows it too when it finds no
// panorama in the address or cannot start the worker.
constexpr const char* PANORAMA_ERROR_TEXT = "Error constructing panorama.\nPlease consult manual.";

// The capture worker. Its public fields are the job block shared by the main dialog (GUI thread) and the
// worker thread. No lock: the flags and percentDone are atomics, and the hand-over rests on three orders:
// everything the dialog writes before StartThread is visible to ThreadBody; the worker writes percentDone
// and successDownloaded before it clears running and writes no job field after that; the dialog tests
// running before it looks at successDownloaded. The texts and the path are written by the dialog only
// while running is 0.
class MyThread : public C4DThread {
 public:
  MyThread();
  ~MyThread() override;  // waits for a running capture before the fields go
  void ThreadBody() override;
  const char* ThreadName() override;

  std::atomic<int32_t> nrTilesX;
  std::atomic<int32_t> nrTilesY;
  GeString pano;
  std::atomic<int32_t> userContent;
  std::atomic<int32_t> debug;
  // The dialog may switch diagnostics at any action, also during a capture: read at every line.
  bool Debugging() const { return debug.load() != 0; }
  GeString url;
  GePath hdrFile;
  std::atomic<int32_t> YN3e;
  std::atomic<double> percentDone;
  std::atomic<int32_t> successDownloaded;
  std::atomic<int32_t> running;
};

// One capture, on the worker thread: 1 when every tile was downloaded, copied and saved, else 0.
int32_t downloadFile(MyThread* th);
CkString& ToCkString(CkString& out, GeString s);
GeString& FromCkString(GeString& out, CkString s, int32_t n);
void PrintCkString(GeString prefix, CkString s);
// A diagnostic line of kit text, printed with PrintCkString while `debug` is on.
void Diagnose(bool debug, const char* prefix, const CkString& text);

class MainDialog : public GeDialog {
 public:
  MyThread th;

  bool BuildLayout() override;
  bool InitGadgets() override;
  bool OnCoreMessage(int32_t id, const GeSettings& message) override;
  bool OnAction(int32_t id, const GeSettings& message) override;
  int32_t OnDialogMessage(const GeSettings& message, GeSettings& result) override;

  int32_t CreateHdrFile();  // "CREATE HDR FILE"
  int32_t AddSkyRig();      // "Add HDR Sky Rig"
};

class Orvanta_HDR : public CommandData {
 public:
  MainDialog dialog;
  bool OnExecute(GeScene* document) override;
  bool OnRestoreLayout(void* layoutData) override;
};

int32_t RegisterMainCommand();

// The example hand-over: the main dialog's own title and address of each example id.
// The address is "https://", host, rest, and for the user-content examples the image server's host
// inside the data parameter, then the address's remainder.
struct ExampleAddress {
  int32_t id;
  const char* title;
  const char* host;                   // web-map host
  const char* rest;                   // path, view, data parameter and query (8-bit text, Latin-1)
  const char* contentHost = nullptr;  // user-content examples: the image server's host
  const char* contentRest = nullptr;  // what follows it
};
extern const std::array<ExampleAddress, orvanta::kExampleCount> ExampleAddressTable;
