// A local stand-in for the street-level imagery service: synthetic panorama tiles over HTTP and HTTPS on
// 127.0.0.1, with faults that tests switch on per tile.
//
//   ordinary tiles:      GET /cbk?output=tile&panoid=<id>&zoom=<z>&x=<x>&y=<y>
//   user-content tiles:  GET /<id with slashes>/x<k>-y<l>-z4/p
//
// Both endpoints answer on both ports whatever the Host header says (it is only recorded), so clients keep the
// real host names and reach the service with libcurl's connect-to (see ConnectToSpec).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"

namespace imagery {

struct Fault {
  enum class Kind {
    Status,         // answer `status` with a small text body
    CloseMidBody,   // announce the whole tile's Content-Length, send half, drop the connection
    Hang,           // send nothing until the service stops
    Slow,           // wait `delayMs`, then answer normally
    TruncatedJpeg,  // 200 with the first half of the JPEG (Content-Length matches what is sent)
    HtmlPage,       // 200 with a text/html page instead of an image
    EmptyBody,      // 200 with no bytes
    Redirect,       // 302 to `location`
    EndlessGrid,    // the user-content id has every tile (k, l); x, y and zoom are not looked at
  };
  Kind kind = Kind::Status;
  std::string panoId;  // as in the request; for user content the id with its slashes
  int x = -1, y = -1;  // tile; -1 = any
  int zoom = -1;       // 4 or 5 for ordinary tiles, 0 for user content (as RenderTile); -1 = any
  int status = 500;
  int delayMs = 0;
  std::string location;
};

// A fault on tile (x, y) of `panoId` at `zoom`; -1 for any of the three.
Fault TileFault(Fault::Kind kind, const std::string& panoId, int x, int y, int zoom = -1);

struct RequestRecord {
  bool https;
  std::string host;    // the Host header as sent
  std::string target;  // path + query as sent
  int status;          // status line sent or about to be sent; 0 for a Hang
  std::string panoId;  // the panorama a tile request names (user content: the id with its slashes); "" else
};

class Service {
 public:
  // HTTPS uses the PEM files; both ports listen on 127.0.0.1.
  Service(std::string certPemPath, std::string keyPemPath);
  ~Service();  // calls Stop()
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Fixed ports for the next Start; 0 (the default) picks a free one.
  void SetPorts(int httpPort, int httpsPort);
  // How long an idle connection is kept open for its next request, for the next Start (default 5 s).
  void SetKeepAlive(std::chrono::seconds idle);
  // Encoded tiles are also kept as files below `folder` (made when needed), by id, zoom, x, y and the
  // renderer's version, so that a service in a later process reads them instead of rendering them again.
  // Each file carries a checksum of its tile's key and JPEG; one that fails it is rendered and written afresh.
  // Set before Start; "" (the default) keeps tiles in memory only.
  void SetTileFolder(const std::string& folder);
  // Binds both ports and serves each from its own thread. False (nothing left running) if a port cannot be
  // bound, the certificate does not load, or the service is already running.
  bool Start();
  // Stops both servers, ends hanging and slow answers and open connections, and joins every thread.
  // Idempotent; returns promptly even with a Hang pending or a client keeping connections alive.
  void Stop();

  int HttpPort() const;
  int HttpsPort() const;
  // ":80:127.0.0.1:<http>,:443:127.0.0.1:<https>" for ORVANTA_KIT_CONNECT_TO.
  std::string ConnectToSpec() const;

  // Thread-safe; a request takes the first matching fault (EndlessGrid combines with any other).
  void AddFault(const Fault& fault);
  void ClearFaults();

  // In arrival order; thread-safe.
  std::vector<RequestRecord> Requests() const;
  void ClearRequests();
  // Called with each record as it is added (the executable's log), on the serving threads, possibly several at
  // once. Set before Start.
  void SetRequestObserver(std::function<void(const RequestRecord&)> observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tile files of the tile folder that failed their check (damaged, or another tile's) and were rendered afresh,
// in this process so far.
int64_t RejectedTileFiles();

// Entries of the tile folder that are no tile file (a folder, a FIFO, ...) and could not be replaced, with
// what each is ("a folder", ...), in order of their paths, in this process so far. Never read: their tiles
// were rendered afresh.
std::vector<std::pair<std::string, std::string>> ForeignTileEntries();

// The flat 16 x 16 square at pixels [8, 24) x [8, 24) of tile (x, y): {40 + 8x, 40 + 16y, 200} for x < 27 and
// y < 14; larger indices (endless grids) wrap round to stay in range.
std::array<uint8_t, 3> TileMarkerColour(int x, int y);

// The tile as served before JPEG coding (512 x 512 packed sRGB, marker included), for tests that compare
// regions. zoom: 4 or 5 for ordinary panoramas, 0 for user content. False for an unknown id or a tile outside
// the id's grid.
bool RenderTile(const std::string& id, int zoom, int x, int y, std::vector<uint8_t>& rgb512x512);

}  // namespace imagery
