// Bad input typed or pasted into the main dialog: addresses with control bytes, of hundreds of kilobytes or
// with characters beyond Latin, and output names with path separators or beyond the file system's limits.
// Whatever the input, the user gets one clear box, nothing crashes, every request that reaches the service
// is plain escaped ASCII, and no file appears outside the chosen folder unless the name asked for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_dialog.h"

namespace orvanta_test {
namespace fault {
namespace {

// What the user meets after pressing "CREATE HDR FILE".
enum class Seen {
  Report,          // the capture worked
  PanoramaError,   // the capture started and failed: the worker's box
  NotParsed,       // the create action found no id: its own box, no capture
  IncorrectName,   // the name test failed: no capture
};

// The temporary tile file changes with every capture; it is the working folder's business.
const char* const kTempTile = "user/OrvantaHdr/hdr.tmp";

class BadInputTest : public DialogCaptureTest {
 protected:
  // Presses create and waits for what follows; true when a capture started.
  bool CreateAndWait(Seen seen) {
    host->ClearBoxes();
    host->ClearConsole();
    service->ClearRequests();
    const int32_t started = PressCreate();
    EXPECT_EQ(started, seen == Seen::Report || seen == Seen::PanoramaError ? 1 : 0) << Describe(host->Boxes());
    if (started == 1) {
      EXPECT_TRUE(CaptureEndsAs(seen == Seen::Report ? How::Reported : How::Failed));
    }
    WakeDialog();
    return started == 1;
  }

  void ExpectOneBox(const std::string& text) {
    const std::vector<hh::BoxRecord> boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].style, kBoxWarning);
  }

  void ExpectPlainRequests() {
    for (const imagery::RequestRecord& r : service->Requests()) {
      EXPECT_TRUE(PlainAscii(r.target)) << "unescaped byte in " << ::testing::PrintToString(r.target);
      EXPECT_TRUE(PlainAscii(r.host)) << "unescaped byte in " << ::testing::PrintToString(r.host);
    }
  }

  std::map<std::string, uintmax_t> FilesOfTheTest() const {
    std::map<std::string, uintmax_t> files = FilesBelow(work);
    files.erase(kTempTile);
    return files;
  }
};

// --- addresses ---

struct AddressCase {
  const char* name;
  std::string address;
  Seen seen;
  std::string line;         // a console line with diagnostics on; "" when not checked
  std::string firstTarget;  // the first request's path and query as the service got it; "" when not checked
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

const std::string kRefused = ": refused, the URL contains a space or a control byte";
const std::string kPadding(300 * 1024, 'a');

const std::vector<AddressCase> kAddresses = {
    // The kit refuses an address with a space or a control byte before anything is sent, and its error
    // text shows the byte escaped.
    {"TabInsideTheId", UserContentAddress("test-uc/6x\t3"), Seen::PanoramaError,
     "Error download: GET " + UserContentTile("test-uc/6x\\x093", 0, 0) + kRefused, ""},
    {"NewlineInsideTheId", OrdinaryAddress("test-ord\ninary"), Seen::PanoramaError,
     "Error download: GET " + OrdinaryTile("test-ord\\x0Ainary", 4, 0, 0) + kRefused, ""},
    {"ByteOneInsideTheId", OrdinaryAddress("test-\x01ordinary"), Seen::PanoramaError,
     "Error download: GET " + OrdinaryTile("test-\\x01ordinary", 4, 0, 0) + kRefused, ""},
    {"SpaceInsideTheId", OrdinaryAddress("test ordinary"), Seen::PanoramaError,
     "Error download: GET " + OrdinaryTile("test ordinary", 4, 0, 0) + kRefused, ""},
    // Outside the id such characters are only carried along.
    {"NewlineAfterTheAddress", UserContentAddress("test-uc/6x3") + "\n", Seen::Report, "", ""},
    {"TabBeforeTheAddress", "\t" + UserContentAddress("test-uc/6x3"), Seen::Report, "", ""},
    {"LongAddressAroundAGoodId", UserContentAddress("test-uc/6x3") + "?q=" + kPadding, Seen::Report, "", ""},
    // Far beyond what the service takes in a request line: every tile request fails.
    {"LongId", OrdinaryAddress(kPadding), Seen::PanoramaError, "", ""},
    {"LongAddressWithoutAnId", std::string(300 * 1024, 'x'), Seen::NotParsed, "", ""},
    // Characters beyond ASCII reach the service percent-encoded as UTF-8; no such panorama exists.
    {"CyrillicInTheId", OrdinaryAddress("\xD1\x82\xD0\xB5\xD1\x81\xD1\x82-ordinary"), Seen::PanoramaError, "",
     "/cbk?output=tile&panoid=%D1%82%D0%B5%D1%81%D1%82-ordinary&zoom=5&x=0&y=0"},
    {"CjkInAUserContentId", UserContentAddress("test-uc/6x3\xE5\x85\xA8\xE6\x99\xAF"), Seen::PanoramaError, "",
     "/test-uc/6x3%E5%85%A8%E6%99%AF/x0-y0-z4/p"},
    {"EmojiInTheId", OrdinaryAddress("test-ordinary\xF0\x9F\x98\x80"), Seen::PanoramaError, "",
     "/cbk?output=tile&panoid=test-ordinary%F0%9F%98%80&zoom=5&x=0&y=0"},
    {"CyrillicOutsideTheId",
     ReplaceAllOf(UserContentAddress("test-uc/6x3"), "/maps/@", "/maps/place/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0/@"),
     Seen::Report, "", ""},
};

class BadAddressTest : public BadInputTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(BadAddressTest, OneClearBoxAndOnlyEscapedRequests) {
  const AddressCase& c = GetParam();
  const fs::path file = out / "pano.hdr";
  Fill(c.address, "pano", out);
  const auto before = FilesOfTheTest();
  CreateAndWait(c.seen);

  switch (c.seen) {
    case Seen::Report: ExpectOneBox(kReportPrefix + file.string()); break;
    case Seen::PanoramaError:
    case Seen::NotParsed: ExpectOneBox(kPanoramaError); break;
    case Seen::IncorrectName: break;
  }
  if (!c.line.empty()) {
    EXPECT_THAT(host->Console(), ::testing::Contains(c.line));
  }

  const std::vector<imagery::RequestRecord> requests = service->Requests();
  ExpectPlainRequests();
  if (c.line.find(kRefused) != std::string::npos) {
    EXPECT_THAT(requests, ::testing::IsEmpty());
  }
  if (!c.firstTarget.empty()) {
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, c.firstTarget);
  }

  EXPECT_THAT(NewFiles(before, FilesOfTheTest()), ::testing::ElementsAre("out/pano.hdr"));
  EXPECT_EQ(HdrSize(file), c.seen == Seen::Report ? "3072x1536" : "");
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadAddressTest, ::testing::ValuesIn(kAddresses), CaseName());

// --- output names ---

struct NameCase {
  const char* name;
  std::string typed;     // "{work}" stands for the test's folder
  std::string folder;    // made under the test's folder before the press; "" for none
  Seen seen;
  std::string landsAt;   // the file made, relative to the test's folder; "" for none
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const std::vector<NameCase> kNames = {
    {"IntoAnExistingSubfolder", "sub/name", "out/sub", Seen::Report, "out/sub/name.hdr"},
    {"IntoAMissingSubfolder", "nosub/name", "", Seen::IncorrectName, ""},
    {"UpOneFolder", "../escape", "", Seen::Report, "escape.hdr"},
    // A leading slash does not make the name absolute: it stays below the chosen folder.
    {"AbsoluteLookingName", "{work}/elsewhere/name", "elsewhere", Seen::IncorrectName, ""},
    {"Backslash", "back\\slash", "", Seen::Report, "out/back\\slash.hdr"},
    {"NonLatin", "\xD0\x9F\xD0\xB0\xD0\xBD\xD0\xBE \xE5\x85\xA8\xE6\x99\xAF \xF0\x9F\x98\x80", "", Seen::Report,
     "out/\xD0\x9F\xD0\xB0\xD0\xBD\xD0\xBE \xE5\x85\xA8\xE6\x99\xAF \xF0\x9F\x98\x80.hdr"},
    {"LongerThanTheFileSystemTakes", std::string(300, 'n'), "", Seen::IncorrectName, ""},
    // 251 bytes and ".hdr" make 255, the longest name the file system takes.
    {"LongestNameTheFileSystemTakes", std::string(251, 'n'), "", Seen::Report,
     "out/" + std::string(251, 'n') + ".hdr"},
};

class BadNameTest : public BadInputTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BadNameTest, LandsWhereTheNameAskedAndNowhereElse) {
  const NameCase& c = GetParam();
  const std::string typed = ReplaceAllOf(c.typed, "{work}", work.string());
  if (!c.folder.empty()) fs::create_directories(work / c.folder);
  Fill(UserContentAddress("test-uc/6x3"), typed, out);
  const auto before = FilesOfTheTest();
  CreateAndWait(c.seen);

  if (c.seen == Seen::Report) {
    ExpectOneBox(kReportPrefix + out.string() + "/" + typed + ".hdr");
    EXPECT_THAT(host->Console(), ::testing::Not(::testing::Contains(::testing::StartsWith("Error saving HDR file: "))));
  } else {
    ExpectOneBox(kIncorrectName);
    EXPECT_THAT(host->Console(), ::testing::Contains(kIncorrectName));
    EXPECT_THAT(service->Requests(), ::testing::IsEmpty());
  }
  ExpectPlainRequests();

  const std::vector<std::string> added = NewFiles(before, FilesOfTheTest());
  if (c.landsAt.empty()) {
    EXPECT_THAT(added, ::testing::IsEmpty());
  } else {
    EXPECT_THAT(added, ::testing::ElementsAre(c.landsAt));
    EXPECT_EQ(HdrSize(work / c.landsAt), "3072x1536");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, BadNameTest, ::testing::ValuesIn(kNames), CaseName());

}  // namespace
}  // namespace fault
}  // namespace orvanta_test
