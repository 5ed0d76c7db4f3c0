// The capture worker `th` and its routine downloadFile. ThreadBody and downloadFile run on the worker thread
// the host starts for `th`; they call the host from there (console, status bar, bitmaps, redraw requests,
// the failure box) and the HTTP kit through one client per capture. The job fields are shared with the
// main dialog on the GUI thread; see MyThread in orvanta_hdr.h for the orders the hand-over rests on.
#include <cstddef>
#include <cstdint>

#include "address_parser.h"
#include "ck_http.h"
#include "ck_string.h"
#include "orvanta_hdr.h"
#include "service_hosts.h"

namespace {

constexpr int32_t kTileSize = 512;
constexpr int32_t kBytesPerPixel = 3;
constexpr int32_t kUserContentColumns = 8;
constexpr int32_t kUserContentRows = 4;
constexpr int32_t kZoom5Columns = 26;
constexpr int32_t kZoom5Rows = 13;
constexpr int32_t kZoom5Columns3e = 18;  // the smaller panoramas that "!3e" addresses lead to
constexpr int32_t kZoom5Rows3e = 9;
constexpr int32_t kZoom4Columns = 16;
constexpr int32_t kZoom4Rows = 8;
// A user-content grid beyond this is not a panorama the service serves; without the cap a service that
// answers every tile would keep the probe going for ever.
constexpr int32_t kProbeColumnCap = 32;
constexpr int32_t kProbeRowCap = 16;
constexpr double kTilesShare = 95.0;  // the progress the tiles make; the report takes it to 100
constexpr int32_t kPollMilliseconds = 100;

// Probes go over HTTPS, tiles over plain HTTP, to the same host and path.
void UserContentAddress(CkString& address, bool https, const GeString& id, int32_t x, int32_t y) {
  address.AssignCkText(https ? "https://" : "http://");
  address.AppendText(orvanta::kUserContentEndpoint);
  address.AppendText("/");
  CkString idText;
  address.AppendCkString(ToCkString(idText, id));
  address.AppendText("/x");
  address.AppendInt(x);
  address.AppendText("-y");
  address.AppendInt(y);
  address.AppendText("-z4/p");
}

void TileAddress(CkString& address, const GeString& id, int32_t zoom, int32_t x, int32_t y) {
  address.AssignCkText("http://");
  address.AppendText(orvanta::kTileEndpoint);
  address.AppendText("/cbk?output=tile&panoid=");
  CkString idText;
  address.AppendCkString(ToCkString(idText, id));
  address.AppendText("&zoom=");
  address.AppendInt(zoom);
  address.AppendText("&x=");
  address.AppendInt(x);
  address.AppendText("&y=");
  address.AppendInt(y);
}

// What one capture owns, released in one place whichever way the capture ends. The temporary tile file is
// not released: it stays in the working folder and the next request overwrites it.
struct Capture {
  Capture() { row[0] = 0x80; }
  ~Capture() {
    FreeImage(tile);
    FreeImage(panorama);
    FreePath(tempPath);
    FreePath(outputPath);
    addressCopy = GeString();
    FreeCkString(errorText);
    FreeCkString(address);
    FreeCkString(tempPathText);
    FreeCkHttp(http);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool Complete() const {
    return http != nullptr && tempPathText != nullptr && address != nullptr && errorText != nullptr;
  }

  // The address just built, as host text for the diagnostic lines.
  void CopyAddress() { SetText(addressCopy, address->TextPointer(), -1, GE_ENCODING_LATIN1); }

  bool DownloadNow() { return http->Download(address->TextPointer(), tempPathText->TextPointer()); }

  CkHttp* http = NewCkHttp();
  CkString* tempPathText = NewCkString();
  CkString* address = NewCkString();
  CkString* errorText = NewCkString();
  GeString addressCopy;
  GePath tempPath = NewPath();
  GePath outputPath = NewPath();
  int32_t zoom = 5;
  uint8_t row[kTileSize * kBytesPerPixel] = {};  // never cleared between rows or tiles
  GeImage* panorama = nullptr;
  GeImage* tile = nullptr;  // at most one at a time
};

// Tiles that answer in a row along one axis from (0, 0), at most `cap`; `fallback` when (0, 0) does not
// answer. A failed probe is no failure of the capture.
int32_t ProbeUserContent(MyThread* th, Capture& c, bool columns, int32_t cap, int32_t fallback) {
  int32_t answered = 0;
  while (answered < cap) {
    UserContentAddress(*c.address, true, th->pano, columns ? answered : 0, columns ? 0 : answered);
    if (!c.DownloadNow()) break;
    ++answered;
  }
  return answered == 0 ? fallback : answered;
}

void DiscoverUserContentGrid(MyThread* th, Capture& c) {
  th->nrTilesX.store(ProbeUserContent(th, c, true, kProbeColumnCap, kUserContentColumns));
  th->nrTilesY.store(ProbeUserContent(th, c, false, kProbeRowCap, kUserContentRows));
  UserContentAddress(*c.address, true, th->pano, 0, 0);
  c.CopyAddress();
  // The grid line follows only the address line, and only while diagnostics are still on at its turn.
  const bool addressPrinted = th->Debugging();
  Diagnose(addressPrinted, "url user content (tile 0,0): ", c.addressCopy);
  Diagnose(addressPrinted && th->Debugging(), "userContent nrTilesX, nrTilesY: ", th->nrTilesX.load(), " - ",
           th->nrTilesY.load());
}

void TestZoom5(MyThread* th, Capture& c) {
  TileAddress(*c.address, th->pano, 5, 0, 0);
  c.CopyAddress();
  Diagnose(th->Debugging(), "Zoomlevel url pano: ", c.addressCopy);
  if (c.DownloadNow()) {
    c.zoom = 5;
    Diagnose(th->Debugging(), "Zoomlevel 5 ok.");
    if (th->YN3e.load() == 1) {
      Diagnose(th->Debugging(), "YN3e = True.");
      th->nrTilesX.store(kZoom5Columns3e);
      th->nrTilesY.store(kZoom5Rows3e);
    }
    return;
  }
  Diagnose(th->Debugging(), "Fout bij zoomlevel 5. ");
  th->nrTilesX.store(kZoom4Columns);
  th->nrTilesY.store(kZoom4Rows);
  c.zoom = 4;
}

// The transfer could not be started.
void ReportNotStarted(MyThread* th, Capture& c) {
  c.errorText->AssignCkText(c.http->lastErrorText());
  Diagnose(th->Debugging(), "Error download: ", c.errorText->TextPointer());
  Diagnose(th->Debugging(), "Error downloading url: ", c.addressCopy);
  CkString scratch;
  scratch.AssignCkText(c.http->lastErrorText());
  Diagnose(th->Debugging(), "Download error http.Download. Http.lastErrorText(): ", scratch);
}

// The transfer ended without success (for instance a status of 400 or above).
void ReportFailedTransfer(MyThread* th, Capture& c) {
  CkString scratch;
  c.http->get_LastErrorHtml(scratch);
  Diagnose(th->Debugging(), "Download error get_BgTaskSuccess. Http.get_LastErrorHtml(): ", scratch);
  scratch.AssignCkText(c.http->lastErrorText());
  Diagnose(th->Debugging(), "Download error get_BgTaskSuccess. Http.lastErrorText(): ", scratch);
}

// Downloads tile (k, l) in the background, copies it into the panorama and publishes the progress.
// False ends the capture: no retry, no skipping to the next tile.
bool CopyTile(MyThread* th, Capture& c, int32_t k, int32_t l) {
  const bool userContent = th->userContent.load() != 0;
  if (userContent) {
    UserContentAddress(*c.address, false, th->pano, k, l);
  } else {
    TileAddress(*c.address, th->pano, c.zoom, k, l);
  }
  c.CopyAddress();
  Diagnose(th->Debugging(), userContent ? "url user content: " : "url pano: ", c.addressCopy);
  Diagnose(th->Debugging(), "url: >", c.address->TextPointer(), "<");

  c.http->put_BgThreadMode(true);
  if (!c.DownloadNow()) {
    ReportNotStarted(th, c);
    return false;
  }
  Diagnose(th->Debugging(), "Initiated asynchronous HTTP download...\n");
  // Keeps the host's busy indicator alive; the kit's connect and read limits bound the wait.
  while (c.http->get_BgTaskInProgress()) {
    GeStatusBusy();
    c.http->SleepMilliseconds(kPollMilliseconds);
  }
  if (!c.http->get_BgTaskSuccess()) {
    ReportFailedTransfer(th, c);
    return false;
  }
  Diagnose(th->Debugging(), "Background task completed successfully.\n");
  CkString lastError;
  lastError.AssignCkText(c.http->lastErrorText());
  Diagnose(th->Debugging(), "Success get_BgTaskSuccess. Http.lastErrorText(): ", lastError);

  // The kit was given the path as UTF-8, so it comes back the same way: a working folder with characters
  // beyond ASCII in its name must still be found.
  GeString tileText;
  SetText(tileText, c.tempPathText->TextPointer(), -1, GE_ENCODING_UTF8);
  const GePath tilePath = PathFromString(tileText);
  c.tile = NewImage();
  if (c.tile == nullptr || LoadFile(c.tile, tilePath, -1, 0) != 1 || ImageWidth(c.tile) != kTileSize ||
      ImageHeight(c.tile) != kTileSize) {
    Diagnose(th->Debugging(), "Error loading tile: ", c.addressCopy);
    return false;
  }
  for (int32_t m = 0; m < kTileSize; ++m) {
    ReadPixelRun(c.tile, 0, m, kTileSize, c.row, kBytesPerPixel, COLOR_MODE_RGB8, 0, false);
    WritePixelRun(c.panorama, k * kTileSize, l * kTileSize + m, kTileSize, c.row, kBytesPerPixel,
                  COLOR_MODE_RGB8, 0);
  }

  const double done = kTilesShare * (k + 1) / th->nrTilesX.load();
  th->percentDone.store(done);
  Diagnose(th->Debugging(), "PercentDone: ", FromFloat(done, -1, -1, false, U'0'));
  GeRequestRedraw(0);
  FreeImage(c.tile);
  return true;
}

}  // namespace

CkString& ToCkString(CkString& out, GeString s) {
  const int32_t n = EncodedLength(s, GE_ENCODING_UTF8);
  out.AssignCkText("");
  char* buffer = static_cast<char*>(GeMemAlloc(static_cast<size_t>(n) + 1));
  if (buffer == nullptr) return out;
  CopyToBuffer(s, buffer, n + 1, GE_ENCODING_UTF8);
  out.AppendText(buffer);
  GeMemFree(buffer);
  return out;
}

GeString& FromCkString(GeString& out, CkString s, int32_t n) {
  out = GeString();
  for (int32_t i = 0; i < n; ++i) {
    const char c = s.ByteAt(i);
    GeString one;
    SetText(one, &c, 1, GE_ENCODING_LATIN1);
    Append(out, one);
  }
  return out;
}

void PrintCkString(GeString prefix, CkString s) {
  const int32_t n = s.ByteLength();
  GeString text;
  FromCkString(text, s, n);
  Append(prefix, text);
  GeConsolePrint(prefix);
}

void Diagnose(bool debug, const char* prefix, const CkString& text) {
  if (debug) PrintCkString(Literal(prefix), text);
}

int32_t downloadFile(MyThread* th) {
  Capture c;
  if (!c.Complete()) return 0;

  int32_t found = 0;
  th->userContent.store(FindText(th->url, Literal(orvanta::kUserContentWord), &found, 0) ? 1 : 0);
  const bool userContent = th->userContent.load() != 0;
  th->nrTilesX.store(userContent ? kUserContentColumns : kZoom5Columns);
  th->nrTilesY.store(userContent ? kUserContentRows : kZoom5Rows);

  // The main dialog creates the working folder whenever it opens; the capture relies on it.
  const GePath workFolder = Join(GeHostFolder(HOST_FOLDER_USER), PathFromText(WORK_FOLDER_NAME));
  ReplaceFolder(c.tempPath, workFolder);
  ReplaceFileName(c.tempPath, PathFromText(TEMP_TILE_NAME));
  ToCkString(*c.tempPathText, ToText(c.tempPath));
  AssignPath(c.outputPath, th->hdrFile);

  if (userContent) {
    DiscoverUserContentGrid(th, c);
  } else {
    TestZoom5(th, c);
  }

  c.panorama = NewImage();
  if (c.panorama == nullptr ||
      InitSize(c.panorama, th->nrTilesX.load() * kTileSize, th->nrTilesY.load() * kTileSize, IMAGE_DEPTH_RGB,
               0) != 1) {
    return 0;
  }
  Diagnose(th->Debugging(), "x,y: ", th->nrTilesX.load(), " - ", th->nrTilesY.load());

  for (int32_t k = 0; k < th->nrTilesX.load(); ++k) {
    for (int32_t l = 0; l < th->nrTilesY.load(); ++l) {
      if (!CopyTile(th, c, k, l)) return 0;
    }
  }

  if (SaveFile(c.panorama, c.outputPath, FORMAT_ID_HDR, 0, nullptr) != 1) {
    GeString line = Literal("Error saving HDR file: ");
    Append(line, ToText(c.outputPath));
    GeConsolePrint(line);
    return 0;
  }
  return 1;
}

MyThread::MyThread()
    : nrTilesX(0),
      nrTilesY(0),
      userContent(0),
      debug(0),
      YN3e(0),
      percentDone(0.0),
      successDownloaded(0),
      running(0) {}

MyThread::~MyThread() {
  // ThreadBody reads the job fields to its very end, so they may go only after it.
  if (Handle() != nullptr) Wait();
}

const char* MyThread::ThreadName() { return "My Thread"; }

namespace {

// The capture up to the success's update request: true once it got there. Whatever throws on the way (a
// failed allocation in a text or inside the kit) makes it a failed capture. Nothing after the store of
// successDownloaded can throw, so a throw always finds it 0.
bool CaptureSucceeded(MyThread* th) noexcept {
  try {
    th->percentDone.store(0.0);
    Diagnose(th->Debugging(), "Start downloadFile");
    GeStatusBusy();
    if (downloadFile(th) == 0) return false;
    th->percentDone.store(100.0);
    Diagnose(th->Debugging(), "Download succesvol.");
    th->successDownloaded.store(1);
    GeRequestRedraw(0);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Ends in every case by clearing running and the status bar: a capture left running would refuse every
// later one.
void MyThread::ThreadBody() {
  if (!CaptureSucceeded(this)) {
    try {
      Diagnose(Debugging(), "Download NIET succesvol.");
    } catch (...) {
    }
    try {
      // Modal, from this thread: running stays 1 until the user closes it, so no new capture starts meanwhile.
      GeMessageBox(Literal(PANORAMA_ERROR_TEXT), BOX_WARNING);
    } catch (...) {
    }
  }
  // The last job field this thread writes: the dialog may take the job block over from here.
  running.store(0);
  GeStatusIdle();
}
