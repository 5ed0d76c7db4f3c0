/*
 * Tests the local imagery service and the tile renderer behind it: the catalogue of synthetic
 * panoramas and their grids, the marker colour each tile carries, which requests get a JPEG tile
 * and which a 404, the request log, injected faults, and starting and stopping. Each ServiceTest
 * starts a fresh Service in its fixture and stops it afterwards. The helpers build the two URL
 * shapes the service parses, decode JPEG bodies, and compare the marker block and the whole
 * picture with a tile from RenderTile. Every network wait is bounded by the hang guard, so a hung
 * service fails a test instead of stalling it.
 */
#include "imagery_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "jpeg_codec.h"
#include "orvanta_testing/hang_guard.h"

namespace {

using imagery::Fault;
using imagery::TileFault;
using Clock = std::chrono::steady_clock;

const std::string kCaDir = ORVANTA_TEST_CA_DIR;
// Whole seconds, truncated, because the socket option and the httplib read timeouts are set here
// as seconds with a sub-second part of zero.
time_t HangGuardSeconds() { return static_cast<time_t>(orvanta_testing::HangGuard().count() / 1000); }
const std::string kCert = kCaDir + "/cert.pem";
const std::string kKey = kCaDir + "/key.pem";
// A user-content id that contains slashes; the catalogue test expects it to have an 8 x 4 grid.
const std::string kUcExample = "-UfFCI4Zibb0/Vj0_I9hcDJI/AAAAAAAABLM/r7DYPTTfeXM";

// Path and query of an ordinary tile, e.g. ("test-ordinary", 5, 2, 3) gives
// /cbk?output=tile&panoid=test-ordinary&zoom=5&x=2&y=3.
std::string Ordinary(const std::string& id, int zoom, int x, int y) {
  return "/cbk?output=tile&panoid=" + id + "&zoom=" + std::to_string(zoom) + "&x=" + std::to_string(x) +
         "&y=" + std::to_string(y);
}

// The path always ends in -z4/p, whatever the grid, e.g. ("test-uc/6x3", 5, 2) gives
// /test-uc/6x3/x5-y2-z4/p; RenderTile and the faults address such tiles as zoom 0.
std::string UserContent(const std::string& id, int x, int y) {
  return "/" + id + "/x" + std::to_string(x) + "-y" + std::to_string(y) + "-z4/p";
}

// The default zoom of -1 matches a tile at any zoom, as the fault cases show; x and y of -1
// likewise match any tile.
Fault StatusFault(const std::string& id, int x, int y, int status, int zoom = -1) {
  Fault f = TileFault(Fault::Kind::Status, id, x, y, zoom);
  f.status = status;
  return f;
}

// A decoded tile as packed RGB rows, three bytes per pixel.
struct Image {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
};

bool Decode(const std::string& body, Image& image) {
  return panorama::DecodeJpeg(body.data(), body.size(), image.rgb, image.width, image.height);
}

::testing::AssertionResult MarkerIs(const std::vector<uint8_t>& rgb, int x, int y, int tolerance) {
  const std::array<uint8_t, 3> want = imagery::TileMarkerColour(x, y);
  for (int py = 8; py < 24; ++py) {
    for (int px = 8; px < 24; ++px) {
      for (int c = 0; c < 3; ++c) {
        const int got = rgb[(static_cast<size_t>(py) * 512 + px) * 3 + c];
        if (std::abs(got - want[c]) > tolerance)
          return ::testing::AssertionFailure() << "marker of tile (" << x << "," << y << ") at pixel (" << px << ","
                                               << py << ") channel " << c << ": " << got << ", want " << int(want[c]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Average absolute difference per byte, over a's length; callers pass two tiles of the same size.
double MeanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

// One request over a plain socket; everything the server sends until it closes the connection.
std::string RawExchange(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Bounds each recv by the hang guard, so a server that stops sending without closing ends the
    // read loop instead of blocking it.
    const timeval timeout{HangGuardSeconds(), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Connection: close makes the server end the stream after its answer, which is where the read
    // loop stops.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: cbk0.google.com\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL keeps a reset connection from raising SIGPIPE; a failed connect or short send
    // returns whatever was received, possibly nothing.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return received;
}

// Each test gets a Service on the test certificate, started before it and stopped after; a failed
// start aborts the test.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Start()); }
  void TearDown() override { service_.Stop(); }

  // A new client per call, so requests share no connection; the read timeout is the hang guard
  // unless the caller shortens it for a request that should get no answer.
  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}, time_t readTimeoutSec = HangGuardSeconds()) {
    httplib::Client client("127.0.0.1", service_.HttpPort());
    client.set_read_timeout(readTimeoutSec, 0);
    return client.Get(target, headers);
  }

  // Verifies the server certificate against the test cert.pem, so a wrong certificate on the HTTPS
  // port makes the call fail.
  httplib::Result GetHttps(const std::string& target, const httplib::Headers& headers = {}) {
    httplib::SSLClient client("127.0.0.1", service_.HttpsPort());
    client.set_ca_cert_path(kCert.c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(HangGuardSeconds(), 0);
    return client.Get(target, headers);
  }

  // Requests are recorded as they arrive, before a Hang or Slow answer waits.
  bool WaitForRequests(size_t count) {
    const auto deadline = Clock::now() + orvanta_testing::HangGuard();
    // Polls every 5 ms and returns false once the hang guard passes with fewer than count records.
    while (service_.Requests().size() < count) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  imagery::Service service_{kCert, kKey};
};

// The catalogue's size must equal the number of expected entries, each expected id must be found
// with a title, user content must be flagged exactly for the entries with a user-content grid, and
// all six grid numbers must match. Ordinary ids have 26 x 13 at zoom 5 and 16 x 8 at zoom 4, the
// older ones 18 x 9 and 16 x 8.
TEST(CatalogueTest, ListsTheExampleAndTestPanoramasWithTheirGrids) {
  struct Expected {
    std::string id;
    int z5Cols, z5Rows, z4Cols, z4Rows, ucCols, ucRows;
  };
  std::vector<Expected> expected;
  for (const char* id : {"TNE1NPAnEUNYhGk9kFWyJw", "Q0jgJt0l04i7KJyR4xJkKg", "CWskcsTEZBNXaD8gG-zATA",
                         "t5PmvtZXbss2Tx0YDJNEBw", "IucFs2ZjSTM70FtZbkx5ig", "viFr5VqhwQAAAAQqh8k5gw",
                         "5asA3Wpe9T46TYSIcJB7TQ", "YJzfS8912EA9j-IV9nt7zA", "17LYVJMPu3wMRFiCW8pdGA",
                         "o51L6PGINmoAAAAGOzOdpw", "D8Exd_XJqRoAAAQIt3wdRA", "AOKvnQlZrFv4HDLbQd8sHQ",
                         "RkRJTNK1pB8AAAQJODm7NQ", "naqv6bz8A1QAAAQvOrBWsw", "Rf0b4F_6VyMAAAAGOvFc2w",
                         "D03HgqkhWFIAAAQJOMnFiA", "test-ordinary"})
    expected.push_back({id, 26, 13, 16, 8, 0, 0});
  for (const char* id : {"2F9oyDH7G4QAAAQo8BVSfQ", "uCLLVGXNnIIAAAQo8B6gTA", "MsYwoi2mM9QAAAQYn9Gl5w",
                         "Uw-lGXkFSERlO3_h7UWtpg"})
    expected.push_back({id, 18, 9, 16, 8, 0, 0});
  expected.push_back({"test-zoom4only", 0, 0, 16, 8, 0, 0});
  expected.push_back({kUcExample, 0, 0, 0, 0, 8, 4});
  expected.push_back({"-PLkbGYmNgbE/UfhNR1ttXxI/AAAAAAABd7c/s9EuPdljEuk", 0, 0, 0, 0, 6, 3});
  expected.push_back({"-iMxdUXusGwY/Vblo_xZylwI/AAAAAAAAOWo/At_ROYkpA5g", 0, 0, 0, 0, 8, 4});
  expected.push_back({"-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI", 0, 0, 0, 0, 7, 3});
  expected.push_back({"test-uc/6x3", 0, 0, 0, 0, 6, 3});
  expected.push_back({"test-uc/8x4", 0, 0, 0, 0, 8, 4});

  EXPECT_EQ(imagery::Catalogue().size(), expected.size());
  for (const Expected& e : expected) {
    const imagery::CatalogueEntry* entry = imagery::FindCatalogueEntry(e.id);
    ASSERT_NE(entry, nullptr) << e.id;
    EXPECT_FALSE(entry->title.empty()) << e.id;
    EXPECT_EQ(entry->userContent, e.ucCols > 0) << e.id;
    EXPECT_EQ((std::array<int, 6>{entry->z5Cols, entry->z5Rows, entry->z4Cols, entry->z4Rows, entry->ucCols,
                                  entry->ucRows}),
              (std::array<int, 6>{e.z5Cols, e.z5Rows, e.z4Cols, e.z4Rows, e.ucCols, e.ucRows}))
        << e.id;
  }
}

// The cases fit a red channel of 40 plus 8 per column, a green one of 40 plus 16 per row and blue
// at 200, with the index wrapping after 27 columns and 14 rows: (27,14) repeats (0,0), and (40,20)
// takes the colour of (13,6), 40+8*13 = 144 and 40+16*6 = 136.
TEST(MarkerTest, ColourFollowsTheTileIndexAndWrapsBeyondTheLargestGrid) {
  struct Case {
    int x, y;
    std::array<uint8_t, 3> colour;
  };
  for (const Case& c : {Case{0, 0, {40, 40, 200}}, Case{3, 5, {64, 120, 200}}, Case{25, 12, {240, 232, 200}},
                        Case{26, 13, {248, 248, 200}}, Case{27, 14, {40, 40, 200}}, Case{40, 20, {144, 136, 200}}})
    EXPECT_EQ(imagery::TileMarkerColour(c.x, c.y), c.colour) << "tile (" << c.x << "," << c.y << ")";
}

// Zooms 5 and 4 are for ordinary ids and zoom 0 for user content; a level the id lacks, an index
// at or past the grid edge, a negative index or an unknown id all give false.
TEST(RenderTileTest, RefusesUnknownIdsAndTilesOutsideTheGrid) {
  struct Case {
    std::string id;
    int zoom, x, y;
    bool ok;
  };
  const Case cases[] = {
      {"test-ordinary", 5, 25, 12, true},  {"test-ordinary", 5, 26, 0, false}, {"test-ordinary", 4, 15, 7, true},
      {"test-ordinary", 4, 0, 8, false},   {"test-ordinary", 0, 0, 0, false},  {"test-zoom4only", 5, 0, 0, false},
      {"test-uc/6x3", 0, 5, 2, true},      {"test-uc/6x3", 4, 0, 0, false},    {"test-uc/6x3", 0, 6, 0, false},
      {"no-such-panorama", 5, 0, 0, false}, {"test-ordinary", 5, -1, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb;
    EXPECT_EQ(imagery::RenderTile(c.id, c.zoom, c.x, c.y, rgb), c.ok)
        << c.id << " zoom " << c.zoom << " (" << c.x << "," << c.y << ")";
    // A successful render must fill a 512 x 512 RGB buffer and carry its marker exactly.
    if (c.ok) {
      ASSERT_EQ(rgb.size(), 512u * 512u * 3u);
      EXPECT_TRUE(MarkerIs(rgb, c.x, c.y, 0));
    }
  }
}

// Both zoom levels sample one continuous picture, so the same spot looks the same in either grid.
TEST(RenderTileTest, ZoomLevelsOfOneIdShowTheSamePicture) {
  const std::string id = "test-ordinary";
  std::map<std::pair<int, int>, std::vector<uint8_t>> z5;
  // Renders each zoom-5 tile once and caches it; an empty slot means not yet rendered.
  auto z5Tile = [&](int x, int y) -> const std::vector<uint8_t>& {
    auto& slot = z5[{x, y}];
    if (slot.empty()) {
      EXPECT_TRUE(imagery::RenderTile(id, 5, x, y, slot));
    }
    return slot;
  };
  // A fixed seed, so each run samples the same spots.
  std::mt19937 random(7);
  int compared = 0, close = 0;
  for (const auto& tile : {std::pair<int, int>{0, 0}, {5, 3}, {11, 6}, {15, 7}}) {
    std::vector<uint8_t> z4;
    ASSERT_TRUE(imagery::RenderTile(id, 4, tile.first, tile.second, z4));
    for (int k = 0; k < 300; ++k) {
      // Offsets start at 24 to stay clear of the zoom-4 tile's own marker at 8..23.
      const int px = 24 + static_cast<int>(random() % 488), py = 24 + static_cast<int>(random() % 488);
      // Turns the zoom-4 pixel centre into a fraction of the whole picture, then into a zoom-5
      // pixel; both scales come to 1.625, so tile (0,0) pixel (256,256) gives u = 256.5/8192, gx =
      // 416 and likewise gy = 416, zoom-5 tile (0,0) pixel (416,416).
      const double u = (tile.first * 512 + px + 0.5) / (16 * 512.0), v = (tile.second * 512 + py + 0.5) / (8 * 512.0);
      const int gx = static_cast<int>(u * 26 * 512), gy = static_cast<int>(v * 13 * 512);
      if (gx % 512 < 24 && gy % 512 < 24) continue;  // the other grid's marker
      const std::vector<uint8_t>& other = z5Tile(gx / 512, gy / 512);
      int worst = 0;
      // A spot agrees when no channel differs by more than 24 between the two renders.
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(z4[(static_cast<size_t>(py) * 512 + px) * 3 + c]) -
                                         int(other[(static_cast<size_t>(gy % 512) * 512 + gx % 512) * 3 + c])));
      ++compared;
      if (worst <= 24) ++close;
    }
  }
  // Four tiles of 300 spots give up to 1200 comparisons, so with none skipped more than 1080 must
  // agree.
  EXPECT_GT(close, compared * 9 / 10) << close << " of " << compared << " spots agree";
}

// A 200 answer must be a 512 x 512 JPEG; any other answer must carry a short text body, non-empty
// and under 200 bytes.
TEST_F(ServiceTest, AnswersTilesInsideTheGridAnd404Elsewhere) {
  struct Case {
    std::string target;
    int status;
  };
  // The malformed targets give 404 for a missing y, another output value, a negative or
  // non-numeric index, an empty panoid, a zoom other than z4 in the user-content path, a last
  // segment other than p, no segment at all after z4, and a path without an id.
  const Case cases[] = {
      {Ordinary("test-ordinary", 5, 0, 0), 200},
      {Ordinary("test-ordinary", 5, 25, 12), 200},
      {Ordinary("test-ordinary", 5, 26, 0), 404},
      {Ordinary("test-ordinary", 5, 0, 13), 404},
      {Ordinary("test-ordinary", 4, 15, 7), 200},
      {Ordinary("test-ordinary", 4, 16, 0), 404},
      {Ordinary("test-ordinary", 4, 0, 8), 404},
      {Ordinary("2F9oyDH7G4QAAAQo8BVSfQ", 5, 17, 8), 200},
      {Ordinary("2F9oyDH7G4QAAAQo8BVSfQ", 5, 18, 0), 404},
      {Ordinary("2F9oyDH7G4QAAAQo8BVSfQ", 5, 0, 9), 404},
      {Ordinary("2F9oyDH7G4QAAAQo8BVSfQ", 4, 15, 7), 200},
      {Ordinary("test-zoom4only", 4, 15, 7), 200},
      {Ordinary("test-zoom4only", 5, 0, 0), 404},
      {Ordinary("test-ordinary", 3, 0, 0), 404},
      {Ordinary("no-such-panorama", 5, 0, 0), 404},
      {Ordinary("test-uc/6x3", 5, 0, 0), 404},  // user content is not served as ordinary tiles
      {UserContent("test-uc/6x3", 5, 2), 200},
      {UserContent("test-uc/6x3", 6, 0), 404},
      {UserContent("test-uc/6x3", 0, 3), 404},
      {UserContent("test-uc/8x4", 7, 3), 200},
      {UserContent("test-uc/8x4", 8, 0), 404},
      {UserContent("test-uc/8x4", 0, 4), 404},
      {UserContent("-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI", 6, 2), 200},
      {UserContent("-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI", 7, 0), 404},
      {UserContent("test-ordinary", 0, 0), 404},  // nor ordinary panoramas as user content
      {UserContent("no-such/panorama", 0, 0), 404},
      // malformed
      {"/cbk?output=tile&panoid=test-ordinary&zoom=5&x=0", 404},
      {"/cbk?output=thumbnail&panoid=test-ordinary&zoom=5&x=0&y=0", 404},
      {"/cbk?output=tile&panoid=test-ordinary&zoom=5&x=-1&y=0", 404},
      {"/cbk?output=tile&panoid=test-ordinary&zoom=5&x=1a&y=0", 404},
      {"/cbk?output=tile&panoid=&zoom=5&x=0&y=0", 404},
      {"/test-uc/6x3/x0-y0-z3/p", 404},
      {"/test-uc/6x3/x0-y0-z4/q", 404},
      {"/test-uc/6x3/x0-y0-z4", 404},
      {"/test-uc/6x3/x0y0-z4/p", 404},
      {"/test-uc/6x3/x-y0-z4/p", 404},
      {"/x0-y0-z4/p", 404},
      {"/", 404},
  };
  for (const Case& c : cases) {
    auto res = Get(c.target);
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg") << c.target;
      Image image;
      EXPECT_TRUE(Decode(res->body, image)) << c.target;
      EXPECT_EQ(image.width, 512) << c.target;
      EXPECT_EQ(image.height, 512) << c.target;
    } else {
      EXPECT_FALSE(res->body.empty()) << c.target;
      EXPECT_LT(res->body.size(), 200u) << c.target;
    }
  }
}

// For each entry and each level it has, the last tile (cols-1, rows-1) answers 200, while (cols,0)
// and (0,rows), one step past either edge, answer 404. User-content entries have one level,
// reached through the user-content path.
TEST_F(ServiceTest, EveryCataloguePanoramaAnswersItsLastTileAndNothingBeyond) {
  for (const imagery::CatalogueEntry& e : imagery::Catalogue()) {
    struct Level {
      int zoom, cols, rows;
    };
    std::vector<Level> levels;
    if (e.userContent) levels.push_back({0, e.ucCols, e.ucRows});
    if (e.z5Cols > 0) levels.push_back({5, e.z5Cols, e.z5Rows});
    if (e.z4Cols > 0) levels.push_back({4, e.z4Cols, e.z4Rows});
    for (const Level& l : levels) {
      auto target = [&](int x, int y) { return e.userContent ? UserContent(e.id, x, y) : Ordinary(e.id, l.zoom, x, y); };
      auto last = Get(target(l.cols - 1, l.rows - 1));
      ASSERT_TRUE(last) << e.id;
      EXPECT_EQ(last->status, 200) << e.id << " zoom " << l.zoom;
      for (const std::string& beyond : {target(l.cols, 0), target(0, l.rows)}) {
        auto res = Get(beyond);
        ASSERT_TRUE(res) << beyond;
        EXPECT_EQ(res->status, 404) << beyond;
      }
    }
  }
}

// A served tile must keep its marker within 6 levels and the whole picture within a mean
// difference of 3 of the tile RenderTile gives, the bounds the JPEG round trip must stay inside.
TEST_F(ServiceTest, ServedTilesCarryTheirMarkerAndMatchTheRenderedTile) {
  struct Case {
    std::string id;
    int zoom, x, y;
  };
  for (const Case& c : {Case{"test-ordinary", 5, 0, 0}, Case{"test-ordinary", 5, 25, 12}, Case{"test-ordinary", 4, 9, 7},
                        Case{"test-zoom4only", 4, 3, 5}, Case{"test-uc/8x4", 0, 7, 3}}) {
    // Zoom 0 stands for user content here.
    const std::string target = c.zoom == 0 ? UserContent(c.id, c.x, c.y) : Ordinary(c.id, c.zoom, c.x, c.y);
    auto res = Get(target);
    ASSERT_TRUE(res) << target;
    ASSERT_EQ(res->status, 200) << target;
    Image served;
    ASSERT_TRUE(Decode(res->body, served)) << target;
    EXPECT_TRUE(MarkerIs(served.rgb, c.x, c.y, 6)) << target;
    std::vector<uint8_t> rendered;
    ASSERT_TRUE(imagery::RenderTile(c.id, c.zoom, c.x, c.y, rendered));
    EXPECT_LT(MeanAbsDiff(served.rgb, rendered), 3.0) << target;
  }
}

// The id runs up to the segment before "x<k>-y<l>-z4" and keeps its own slashes.
TEST_F(ServiceTest, UserContentIdsKeepTheirSlashes) {
  const std::string target = "/" + kUcExample + "/x3-y1-z4/p";
  auto res = Get(target);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  Image served;
  ASSERT_TRUE(Decode(res->body, served));
  EXPECT_TRUE(MarkerIs(served.rgb, 3, 1, 6));
  std::vector<uint8_t> rendered;
  // RenderTile takes the full id, slashes included, at zoom 0.
  ASSERT_TRUE(imagery::RenderTile(kUcExample, 0, 3, 1, rendered));
  EXPECT_LT(MeanAbsDiff(served.rgb, rendered), 3.0);

  // Part of the id alone is not a panorama.
  auto partial = Get("/r7DYPTTfeXM/x3-y1-z4/p");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->status, 404);
}

// Goes through GetHttps, which verifies the test certificate, for one tile of each endpoint and
// for a 404 past the 6 x 3 grid.
TEST_F(ServiceTest, ServesBothEndpointsOverHttpsWithTheTestCertificate) {
  for (const std::string& target : {Ordinary("test-ordinary", 5, 2, 3), UserContent("test-uc/6x3", 0, 0)}) {
    auto res = GetHttps(target);
    ASSERT_TRUE(res) << target << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << target;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg") << target;
  }
  auto missing = GetHttps(UserContent("test-uc/6x3", 6, 0));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(ServiceTest, RecordsRequestsInArrivalOrder) {
  // Each record keeps the Host header as sent, along with the scheme, the target and the status
  // answered.
  ASSERT_TRUE(Get(Ordinary("test-ordinary", 5, 1, 2), {{"Host", "cbk0.google.com"}}));
  ASSERT_TRUE(GetHttps(UserContent("test-uc/6x3", 1, 0), {{"Host", "lh3.googleusercontent.com"}}));
  ASSERT_TRUE(Get("/cbk?output=tile&panoid=nothing", {{"Host", "cbk0.google.com"}}));

  const std::vector<imagery::RequestRecord> records = service_.Requests();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].https);
  EXPECT_EQ(records[0].host, "cbk0.google.com");
  EXPECT_EQ(records[0].target, Ordinary("test-ordinary", 5, 1, 2));
  EXPECT_EQ(records[0].status, 200);
  EXPECT_TRUE(records[1].https);
  EXPECT_EQ(records[1].host, "lh3.googleusercontent.com");
  EXPECT_EQ(records[1].target, "/test-uc/6x3/x1-y0-z4/p");
  EXPECT_EQ(records[1].status, 200);
  // A malformed request is recorded too, with its 404.
  EXPECT_EQ(records[2].target, "/cbk?output=tile&panoid=nothing");
  EXPECT_EQ(records[2].status, 404);

  service_.ClearRequests();
  EXPECT_TRUE(service_.Requests().empty());
}

// Each case clears the faults, fetches the normal answer, adds its one fault and fetches again;
// Content-Length must always equal the body actually sent. The cases show a fault matching only
// its own id and tile, and its zoom when one is given; -1 matches any tile. Truncation and an
// endless grid leave a tile outside an ordinary id's grid at 404.
TEST_F(ServiceTest, FaultsChangeTheAnswerOfTheTilesTheyMatch) {
  enum class Body { Tile, FirstHalfOfTile, Empty, Html, Text };
  struct Case {
    std::string name;
    Fault fault;
    std::string target;
    int status;
    std::string type;
    Body body;
  };
  Fault redirect = TileFault(Fault::Kind::Redirect, "test-ordinary", 1, 1);
  // The Location is passed through as given, whatever its scheme.
  redirect.location = "ftp://127.0.0.1/x";
  const std::string tile35 = Ordinary("test-ordinary", 5, 3, 5);
  const Case cases[] = {
      {"status 500", StatusFault("test-ordinary", 3, 5, 500), tile35, 500, "text/plain", Body::Text},
      {"status 404 on an existing tile", StatusFault("test-ordinary", 3, 5, 404), tile35, 404, "text/plain", Body::Text},
      {"status on another tile", StatusFault("test-ordinary", 3, 6, 500), tile35, 200, "image/jpeg", Body::Tile},
      {"status on another id", StatusFault("test-zoom4only", 3, 5, 500), tile35, 200, "image/jpeg", Body::Tile},
      {"status on another zoom", StatusFault("test-ordinary", 3, 5, 500, 4), tile35, 200, "image/jpeg", Body::Tile},
      {"status on its zoom", StatusFault("test-ordinary", 3, 5, 503, 5), tile35, 503, "text/plain", Body::Text},
      {"status on any tile", StatusFault("test-ordinary", -1, -1, 502), tile35, 502, "text/plain", Body::Text},
      {"status on user content (zoom 0)", StatusFault("test-uc/6x3", 2, 1, 500, 0), UserContent("test-uc/6x3", 2, 1),
       500, "text/plain", Body::Text},
      {"html page", TileFault(Fault::Kind::HtmlPage, "test-ordinary", 3, 5), tile35, 200, "text/html", Body::Html},
      {"empty body", TileFault(Fault::Kind::EmptyBody, "test-ordinary", 3, 5), tile35, 200, "image/jpeg", Body::Empty},
      {"redirect", redirect, Ordinary("test-ordinary", 5, 1, 1), 302, "text/plain", Body::Text},
      {"truncated jpeg", TileFault(Fault::Kind::TruncatedJpeg, "test-ordinary", 3, 5), tile35, 200, "image/jpeg",
       Body::FirstHalfOfTile},
      {"truncated jpeg outside the grid", TileFault(Fault::Kind::TruncatedJpeg, "test-ordinary", 30, 0),
       Ordinary("test-ordinary", 5, 30, 0), 404, "text/plain", Body::Text},
      {"endless grid of an ordinary id", TileFault(Fault::Kind::EndlessGrid, "test-ordinary", -1, -1),
       Ordinary("test-ordinary", 5, 30, 0), 404, "text/plain", Body::Text},
  };
  for (const Case& c : cases) {
    service_.ClearFaults();
    auto normal = Get(c.target);
    ASSERT_TRUE(normal) << c.name;
    service_.AddFault(c.fault);
    auto res = Get(c.target);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size())) << c.name;
    switch (c.body) {
      case Body::Tile: EXPECT_EQ(res->body, normal->body) << c.name; break;
      // Truncation keeps the first size/2 bytes of the normal tile, rounded down.
      case Body::FirstHalfOfTile: EXPECT_EQ(res->body, normal->body.substr(0, normal->body.size() / 2)) << c.name; break;
      case Body::Empty: EXPECT_TRUE(res->body.empty()) << c.name; break;
      case Body::Html: EXPECT_NE(res->body.find("<html>"), std::string::npos) << c.name; break;
      case Body::Text: EXPECT_FALSE(res->body.empty()) << c.name; break;
    }
    if (c.status == 302) {
      EXPECT_EQ(res->get_header_value("Location"), "ftp://127.0.0.1/x") << c.name;
    }
  }
  // After ClearFaults the same tile is served normally again.
  service_.ClearFaults();
  auto cleared = Get(tile35);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 200);
}

// The half tile must fail DecodeJpeg, which counts libjpeg's warning about data ending early as a
// failure.
TEST_F(ServiceTest, TruncatedJpegDoesNotDecode) {
  service_.AddFault(TileFault(Fault::Kind::TruncatedJpeg, "test-ordinary", 0, 0));
  auto res = Get(Ordinary("test-ordinary", 5, 0, 0));
  ASSERT_TRUE(res);
  Image image;
  EXPECT_FALSE(Decode(res->body, image));
}

// With EndlessGrid, user-content tiles far past the grid, such as (40,20) and (0,99), are answered
// with a decodable tile carrying the marker of the requested index, even for an id not in the
// catalogue. Clearing the faults brings back the 404 past the edge.
TEST_F(ServiceTest, EndlessGridAnswersEveryUserContentTile) {
  service_.AddFault(TileFault(Fault::Kind::EndlessGrid, "test-uc/6x3", -1, -1));
  service_.AddFault(TileFault(Fault::Kind::EndlessGrid, "test-uc/not-listed", -1, -1));
  for (const auto& tile : {std::pair<int, int>{6, 0}, {40, 20}, {0, 99}}) {
    for (const std::string id : {"test-uc/6x3", "test-uc/not-listed"}) {
      const std::string target = UserContent(id, tile.first, tile.second);
      auto res = Get(target);
      ASSERT_TRUE(res) << target;
      ASSERT_EQ(res->status, 200) << target;
      Image image;
      ASSERT_TRUE(Decode(res->body, image)) << target;
      EXPECT_TRUE(MarkerIs(image.rgb, tile.first, tile.second, 6)) << target;
    }
  }
  service_.ClearFaults();
  auto res = Get(UserContent("test-uc/6x3", 6, 0));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

// Needs a raw socket because a client that honours Content-Length rejects the short body; the raw
// bytes show a header announcing the full tile's length and a body that stops after full/2 bytes.
TEST_F(ServiceTest, CloseMidBodyAnnouncesTheWholeTileAndSendsHalf) {
  const std::string target = Ordinary("test-ordinary", 5, 4, 4);
  auto normal = Get(target);
  ASSERT_TRUE(normal);
  const size_t full = normal->body.size();
  service_.AddFault(TileFault(Fault::Kind::CloseMidBody, "test-ordinary", 4, 4));

  const std::string raw = RawExchange(service_.HttpPort(), target);
  const size_t headerEnd = raw.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos) << raw.substr(0, 200);
  const std::string head = raw.substr(0, headerEnd);
  // rfind from position 0 checks only that the answer begins with the status line.
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(full) + "\r\n"), std::string::npos) << head;
  const std::string body = raw.substr(headerEnd + 4);
  EXPECT_EQ(body, normal->body.substr(0, full / 2));

  // A client that trusts Content-Length sees the transfer fail.
  EXPECT_FALSE(Get(target));
}

TEST_F(ServiceTest, SlowAnswersComeAfterTheDelay) {
  // delayMs is in milliseconds; after the delay the answer is a normal tile.
  Fault slow = TileFault(Fault::Kind::Slow, "test-ordinary", 2, 2);
  slow.delayMs = 300;
  service_.AddFault(slow);
  const auto start = Clock::now();
  auto res = Get(Ordinary("test-ordinary", 5, 2, 2));
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  Image image;
  EXPECT_TRUE(Decode(res->body, image));
}

TEST_F(ServiceTest, HangSendsNothing) {
  service_.AddFault(TileFault(Fault::Kind::Hang, "test-ordinary", 1, 0));
  // A one-second read timeout makes the client give up on the hung tile.
  auto res = Get(Ordinary("test-ordinary", 5, 1, 0), {}, 1);
  EXPECT_FALSE(res);
  // The hung request is already recorded, with status 0 because no answer has been sent.
  ASSERT_EQ(service_.Requests().size(), 1u);
  EXPECT_EQ(service_.Requests()[0].status, 0);
  // Other tiles are still served meanwhile.
  auto other = Get(Ordinary("test-ordinary", 5, 2, 0));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

// Without the service ending them, a pending Hang would block Stop for good and an idle keep-alive
// connection for its whole keep-alive time, here far beyond the hang guard.
TEST_F(ServiceTest, StopIsNotHeldUpByAHangOrAnIdleConnection) {
  service_.Stop();
  // Four hang guards, so an idle connection held for its full keep-alive time would make the wait
  // below time out; it is set between Stop and Start so the restart uses it.
  service_.SetKeepAlive(std::chrono::duration_cast<std::chrono::seconds>(orvanta_testing::HangGuard()) * 4);
  ASSERT_TRUE(service_.Start());
  service_.AddFault(TileFault(Fault::Kind::Hang, "test-ordinary", 0, 0));
  httplib::Client keepAlive("127.0.0.1", service_.HttpPort());
  keepAlive.set_keep_alive(true);
  // After this answer the keep-alive client leaves its connection open and idle.
  auto first = keepAlive.Get(Ordinary("test-ordinary", 5, 1, 1));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);

  std::thread hanging([this] { EXPECT_FALSE(Get(Ordinary("test-ordinary", 5, 0, 0))); });
  // Two records, the keep-alive request and the hung one, show the Hang is pending before Stop is
  // called.
  ASSERT_TRUE(WaitForRequests(2));
  auto stopped = std::async(std::launch::async, [this] { service_.Stop(); });
  // Stop runs on its own thread so its duration can be checked against the hang guard.
  const bool prompt = stopped.wait_for(orvanta_testing::HangGuard()) == std::future_status::ready;
  EXPECT_TRUE(prompt) << "Stop is held up";
  if (!prompt) keepAlive.stop();  // lets Stop end after all, so the test can finish
  stopped.wait();
  // The hung request must end in failure once Stop has closed its connection.
  hanging.join();
}

TEST(ServiceLifeTest, StartsAgainAfterStopAndStopIsIdempotent) {
  imagery::Service service(kCert, kKey);
  EXPECT_EQ(service.HttpPort(), 0);
  ASSERT_TRUE(service.Start());
  EXPECT_FALSE(service.Start());
  EXPECT_NE(service.HttpPort(), service.HttpsPort());
  EXPECT_EQ(service.ConnectToSpec(), ":80:127.0.0.1:" + std::to_string(service.HttpPort()) + ",:443:127.0.0.1:" +
                                         std::to_string(service.HttpsPort()));
  service.Stop();
  service.Stop();
  ASSERT_TRUE(service.Start());
  httplib::Client client("127.0.0.1", service.HttpPort());
  auto res = client.Get(Ordinary("test-ordinary", 5, 0, 0));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Start fails when either port is already bound by another service or the certificate file does
// not exist, and none of these failures disturbs the running service.
TEST(ServiceLifeTest, FailsToStartOnAPortInUseOrAnUnusableCertificate) {
  imagery::Service first(kCert, kKey);
  ASSERT_TRUE(first.Start());
  imagery::Service clash(kCert, kKey);
  // Each clash takes one of first's bound ports as one of its own.
  clash.SetPorts(0, first.HttpsPort());
  EXPECT_FALSE(clash.Start());
  clash.SetPorts(first.HttpPort(), 0);
  EXPECT_FALSE(clash.Start());

  imagery::Service noCert(kCaDir + "/missing.pem", kKey);
  EXPECT_FALSE(noCert.Start());

  // The first service is untouched by the failed starts.
  httplib::Client client("127.0.0.1", first.HttpPort());
  auto res = client.Get(Ordinary("test-ordinary", 4, 0, 0));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
