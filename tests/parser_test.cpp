// The address parser and its text helpers, called directly through the real host interface layer: the
// console lines they print reach a headless host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "address_parser.h"
#include "capture_layer.h"
#include "headless_host.h"
#include "plugin_fixture.h"
#include "service_hosts.h"

namespace {

using orvanta_test::Latin1;
using orvanta_test::Utf8OfLatin1;

// Each test gets a fresh headless host with the statically linked layer loaded on it, so console
// lines never carry over between tests; if loading fails, the assertion stops the test before its
// body runs.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<hh::HeadlessHost>();
    ASSERT_TRUE(layer.Load(*host));
  }
  // The layer is ended before the host is destroyed, because it was given this host's table when
  // it loaded; Unload calls nothing when Load failed.
  void TearDown() override {
    layer.Unload();
    host.reset();
  }

  // Held through a pointer so SetUp can build a new host for each test and TearDown can destroy it
  // only after the layer has ended.
  std::unique_ptr<hh::HeadlessHost> host;
  orvanta_test::StaticLayer layer;
};

// Addresses and expected lines are 8-bit text (Latin-1), as the plug-in's texts are.
struct PanoCase {
  std::string name;
  std::string url;
  // 1 when the address parses and 0 when it fails; Check compares the call's return value with
  // this.
  int32_t result;
  std::string pano;  // when result is 1
  // The flag expected after the call: 1 only for ids ended by a "!3e", 0 for every other case,
  // failures included.
  int32_t yn3e;
  std::vector<std::string> lines;  // printed with diagnostics on; nothing is printed with them off
};

// Taken from the plug-in's own constant, so the user-content cases use the same server name the
// parser looks for.
const std::string kWord = orvanta::kUserContentWord;
const std::string kUserContentServer = std::string("lh3.") + kWord + ".com";

// The two lines of a user-content address that parses: positions are character indexes of the first
// "!1s" and the first "!2e" after it (one character a byte in 8-bit text).
std::vector<std::string> UserContentLines(const std::string& url, const std::string& slashed) {
  // Worked example: in the user-content address built from uc, "!1s" ends at index 60, so p1 is
  // 57; with the id "-AbC%2FdEf%2Fghi" (16 characters), p2 is 76.
  const size_t p1 = url.find("!1s");
  // Searching from p1 on skips any "!2e" earlier in the address, as the case with a "!2e" before
  // "!1s" needs.
  const size_t p2 = url.find("!2e", p1);
  // The length p2 - p1 - 3 takes exactly the raw text between the two markers; with 57 and 76 that
  // is the 16 characters starting at 60, giving "Pano user content: 57 - 76 - -AbC%2FdEf%2Fghi".
  return {"Pano user content: " + std::to_string(p1) + " - " + std::to_string(p2) + " - " +
              url.substr(p1 + 3, p2 - p1 - 3),
          "Pano user content without slashes: " + slashed};
}

// A user-content success: the expected id is the slashed text and the flag stays 0, even though
// these addresses also carry a "!3e" after "!2e".
PanoCase UserContent(std::string name, std::string url, std::string slashed) {
  std::vector<std::string> lines = UserContentLines(url, slashed);
  return {std::move(name), std::move(url), 1, slashed, 0, std::move(lines)};
}

PanoCase Related(std::string name, std::string url, std::string id) {
  return {std::move(name), std::move(url), 1, id, 0, {"Pano related id: " + id}};
}

// Only the "!3e" ending sets the flag to 1 and adds the "3e " prefix to the printed line.
PanoCase Related3e(std::string name, std::string url, std::string id) {
  return {std::move(name), std::move(url), 1, id, 1, {"3e Pano related id: " + id}};
}

// The empty id here is never compared, because Check expects a failing call to leave the caller's
// id as "untouched".
PanoCase Fails(std::string name, std::string url, std::vector<std::string> lines) {
  return {std::move(name), std::move(url), 0, "", 0, std::move(lines)};
}

// Runs one case with diagnostics on and off. The caller's id and flag start as "untouched" and 1, so a
// failure that writes the id, or a call that leaves the flag alone, shows.
void Check(hh::HeadlessHost& host, const PanoCase& c) {
  // Diagnostics on runs first; both passes must give the same result, id and flag, and only the
  // printed lines differ.
  for (const int32_t debug : {1, 0}) {
    SCOPED_TRACE(c.name + (debug != 0 ? " (diagnostics on)" : " (diagnostics off)"));
    // Cleared on each pass so the comparison sees only the lines of this call.
    host.ClearConsole();
    const GeString url = Latin1(c.url);
    GeString pano = Latin1("untouched");
    int32_t yn3e = 1;
    const int32_t result = GetPanoId(url, pano, debug, yn3e);
    EXPECT_EQ(result, c.result);
    // A failed parse must not write the id, so the caller's "untouched" text is expected to
    // survive.
    EXPECT_EQ(ToUtf8(pano), Utf8OfLatin1(c.result == 1 ? c.pano : "untouched"));
    EXPECT_EQ(yn3e, c.yn3e);
    // The address is passed as caller-owned text; this checks that parsing, including the "%2F"
    // replacement, works on a copy.
    EXPECT_EQ(ToUtf8(url), Utf8OfLatin1(c.url)) << "the caller's address changed";
    std::vector<std::string> expected;
    // With diagnostics off the expected list stays empty, so any line printed then fails the
    // comparison.
    if (debug != 0)
      for (const std::string& line : c.lines) expected.push_back(Utf8OfLatin1(line));
    // The console holds UTF-8, so the expected Latin-1 lines are converted the same way before
    // comparing.
    EXPECT_EQ(host.Console(), expected);
  }
}

TEST_F(ParserTest, FormsFailuresAndEdges) {
  // A user-content address cut off right after its "!1s"; each case appends an id, end markers and
  // the tail.
  const std::string uc = "https://www.google.com/maps/@1,2,3a,75y/data=!3m8!1e1!3m6!1s";
  // The tail carries the user-content server's name after the id's end markers, so it changes
  // which form is chosen but not the marker positions before it.
  const std::string ucTail = "!6s%2F%2F" + kUserContentServer + "%2Fx";
  // The cases show the order of forms: an address holding the user-content server's name takes the
  // user-content form, else one holding "panoid" the pano-id form, else the related form, and a
  // chosen form that fails never falls through. A pano id starts 9 characters after "panoid" and
  // runs to the first "%26" from there, so "%26" 8 characters on gives a count of -1 and an empty
  // id.
  const std::vector<PanoCase> cases = {
      // The three forms.
      UserContent("user-content form", uc + "-AbC%2FdEf%2Fghi!2e4!3e11" + ucTail, "-AbC/dEf/ghi"),
      {"pano-id form", "https://maps.example/cbk?output=thumbnail&thumb=2&panoid%3DabcDEF-123_x%26w%3D96", 1,
       "abcDEF-123_x", 0, {"Pano id: abcDEF-123_x"}},
      Related("related form, \"!2e\" ending", "https://www.google.com/maps/@1,2/data=!3m4!1sQ0jgJt!2e0!7i1",
              "Q0jgJt"),
      Related3e("related form, only a \"!3e\" ending", "https://www.google.com/maps/data=!3m4!1sAbc-_9!3e2!7i1",
                "Abc-_9"),
      // An earlier form wins, also when it then fails.
      UserContent("user-content word and panoid: user-content form only",
                  "https://x/panoid%3Dnot-this%26!1sA%2FB!2e" + ucTail, "A/B"),
      Fails("panoid without \"%26\" fails though \"!1s\" and \"!2e\" follow",
            "https://x/cbk?panoid=abc&w=96/data=!1sabc!2e0", {"Error getting pano id."}),
      Fails("user content with only \"!3e\" after \"!1s\" fails without a line", uc + "A%2FB!3e11" + ucTail, {}),
      // Each failure with its line.
      Fails("user content without \"!1s\"", "https://" + kUserContentServer + "/p/AF1Qip",
            {"Error getting Pano user content: "}),
      Fails("user content without \"!2e\" (no line)", uc + "A%2FB" + ucTail, {}),
      {"user-content id without \"%2F\"", uc + "AF1QipMxyz!2e10" + ucTail, 0, "", 0,
       {UserContentLines(uc + "AF1QipMxyz!2e10" + ucTail, "")[0], "Photos are not supported."}},
      Fails("related form without \"!1s\"", "https://www.google.com/maps/@1,2,3a/data=!3m1!1e1",
            {"error getting pano related content 1e"}),
      Fails("empty address", "", {"error getting pano related content 1e"}),
      Fails("related form without \"!2e\" or \"!3e\"", "https://www.google.com/maps/data=!1sabc!7i1",
            {"error getting pano related content 2e/3e"}),
      // Cuts at the edges.
      Related("\"!2e\" after a \"!3e\" wins: the id runs through the \"!3e\"", "https://m/data=!1sabc!3e2!7i1!2e0",
              "abc!3e2!7i1"),
      Related3e("a \"!2e\" before \"!1s\" does not count", "https://m/data=!2exx!1sabc!3e1", "abc"),
      Related("\"!1s\" directly followed by \"!2e\": empty id, result 1", "https://m/data=!1s!2e0", ""),
      {"user content \"!1s!2e\": empty id holds no \"%2F\"", uc + "!2e4" + ucTail, 0, "", 0,
       {UserContentLines(uc + "!2e4" + ucTail, "")[0], "Photos are not supported."}},
      Related("a second \"!1s\" before the end marker is part of the id", "https://m/data=!1sone!1stwo!2e0",
              "one!1stwo"),
      UserContent("\"%2F\" in a row, at the start and at the end", uc + "%2Fa%2F%2Fb%2F!2e4" + ucTail, "/a//b/"),
      {"panoid: \"%26\" is looked for from \"panoid\" on", "https://x/thumb?q=a%26b&panoid%3Dabc%26w", 1, "abc", 0,
       {"Pano id: abc"}},
      UserContent("user content: a \"!2e\" before \"!1s\" does not count",
                  "https://www.google.com/maps/data=!2e9!3m8!1e1!3m6!1sA%2FB!2e4" + ucTail, "A/B"),
      {"panoid: \"%26\" 9 characters on gives an empty id", "https://x/thumb?panoid%3D%26w", 1, "", 0,
       {"Pano id: "}},
      {"panoid: \"%26\" 8 characters on (count -1)", "https://x/thumb?panoid=A%26w", 1, "", 0, {"Pano id: "}},
      {"panoid: \"%26\" 7 characters on (count -2)", "https://x/thumb?panoid=%26w", 1, "", 0, {"Pano id: "}},
      {"panoid: \"%26\" 6 characters on (count -3)", "https://x/thumb?panoid%26w", 1, "", 0, {"Pano id: "}},
  };
  // Each case goes through both diagnostic settings in Check.
  for (const PanoCase& c : cases) Check(*host, c);
}

// The 24 example addresses the main dialog fills in: sixteen related ids, four with only a "!3e" ending,
// and four user-content ids. Rows 9504 and 9510 carry one Latin-1 byte each (0xE8, 0xEB), which counts
// as one character in the positions of the user-content line.
TEST_F(ParserTest, ExampleAddresses) {
  const std::string intl = std::string("https://") + orvanta::kWebMapHost;
  const std::string dutch = std::string("https://") + orvanta::kWebMapHostDutch;
  const std::string hostA = orvanta::kUserContentHostA;
  const std::string hostB = orvanta::kUserContentHostB;
  const std::string hostC = orvanta::kUserContentHostC;
  // Each example is the whole address the dialog fills in, with several "!1s" entries after the
  // end marker; only the first "!1s" and the first end marker after it decide the id.
  const std::vector<PanoCase> cases = {
      Related3e("9502", intl + "/maps/@-21.2039821,-159.8370087,3a,75y,343.58h,81.22t/data=!3m6!1e1!3m4!1s2F9oyDH7G4QAAAQo8BVSfQ!3e2!7i9500!8i4750",
                "2F9oyDH7G4QAAAQo8BVSfQ"),
      Related("9503", intl + "/maps/@-23.3033911,151.9149548,3a,75y,27.99h,73.73t/data=!3m7!1e1!3m5!1sTNE1NPAnEUNYhGk9kFWyJw!2e0!3e2!7i13312!8i6656?hl=en",
              "TNE1NPAnEUNYhGk9kFWyJw"),
      Related("9504", dutch + "/maps/place/Groot+Barri\xE8" "rerif/@-23.307535,151.9144488,3a,66.8y,66.61h,82.12t/data=!3m4!1e1!3m2!1sQ0jgJt0l04i7KJyR4xJkKg!2e0!4m2!3m1!1s0x697ad7abb231668b:0xd053f150780e846a",
              "Q0jgJt0l04i7KJyR4xJkKg"),
      Related("9505", intl + "/maps/place/heron+island+resort/@-23.4428956,151.9065836,3a,75y,326.06h,72.87t/data=!3m7!1e1!3m5!1sCWskcsTEZBNXaD8gG-zATA!2e0!3e2!7i13312!8i6656!4m2!3m1!1s0x0:0xf9c543b5a04bbd92!6m1!1e1?hl=en",
              "CWskcsTEZBNXaD8gG-zATA"),
      Related3e("9506", intl + "/maps/@24.9045028,-80.6166524,3a,75y,105.07h,66.76t/data=!3m6!1e1!3m4!1suCLLVGXNnIIAAAQo8B6gTA!3e2!7i9500!8i4750",
                "uCLLVGXNnIIAAAQo8B6gTA"),
      Related3e("9507", intl + "/maps/@24.9504929,-80.4540689,3a,75y,132.6h,86.13t/data=!3m6!1e1!3m4!1sMsYwoi2mM9QAAAQYn9Gl5w!3e2!7i9500!8i4750",
                "MsYwoi2mM9QAAAQYn9Gl5w"),
      Related("9508", intl + "/maps/@36.6274836,-111.772894,3a,75y,40.84h,102.35t/data=!3m6!1e1!3m4!1st5PmvtZXbss2Tx0YDJNEBw!2e0!7i13312!8i6656",
              "t5PmvtZXbss2Tx0YDJNEBw"),
      Related3e("9509", intl + "/maps/@46.0504578,9.6561538,3a,75y,113.21h,96.9t/data=!3m6!1e1!3m4!1sUw-lGXkFSERlO3_h7UWtpg!3e5!7i13312!8i6656",
                "Uw-lGXkFSERlO3_h7UWtpg"),
      UserContent("9510", dutch + "/maps/place/Dune+45,+Namibi\xEB" "/@-24.7274095,15.4718987,3a,75y,156.72h,74.09t/data=!3m8!1e1!3m6!1s-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM!2e4!3e11!6s%2F%2F" +
                  hostA + "%2F-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM%2Fw203-h101-n-k-no%2F!7i10240!8i5120!4m2!3m1!1s0x1c7273b84044bc2b:0x3f910a86aa2c5080!6m1!1e1",
                  "-UfFCI4Zibb0/Vj0_I9hcDJI/AAAAAAAABLM/r7DYPTTfeXM"),
      UserContent("9511", dutch + "/maps/place/Jasper,+Alberta+T0E,+Canada/@52.6820529,-118.0453277,3a,75y,199.11h,80.61t/data=!3m8!1e1!3m6!1s-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk!2e4!3e11!6s%2F%2F" +
                  hostB + "%2F-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk%2Fw203-h101-n-k-no%2F!7i9628!8i4814!4m2!3m1!1s0x53832b0868553e29:0x1f2002bd0b192882!6m1!1e1",
                  "-PLkbGYmNgbE/UfhNR1ttXxI/AAAAAAABd7c/s9EuPdljEuk"),
      UserContent("9512", intl + "/maps/place/Yosemite+National+Park/@37.7489169,-119.5490669,3a,75y,10.2h,107.37t/data=!3m8!1e1!3m6!1s-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g!2e4!3e11!6s%2F%2F" +
                  hostB + "%2F-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g%2Fw203-h101-n-k-no%2F!7i9728!8i4864!4m2!3m1!1s0x8096f09df58aecc5:0x2d249c2ced8003fe!6m1!1e1?hl=en",
                  "-iMxdUXusGwY/Vblo_xZylwI/AAAAAAAAOWo/At_ROYkpA5g"),
      UserContent("9513", dutch + "/maps/place/Sossusvlei+Lodge/@-24.4854919,15.79981,3a,75y,96.94h,81.87t/data=!3m8!1e1!3m6!1s-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI!2e4!3e11!6s%2F%2F" +
                  hostC + "%2F-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI%2Fw244-h100-n-k-no%2F!7i10752!8i4396!4m2!3m1!1s0x1c728a898d7e6c0b:0x36bc4eb7530c6601!6m1!1e1",
                  "-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI"),
      Related("9514", intl + "/maps/@52.3143414,4.9418766,3a,75y,318.89h,106.43t/data=!3m6!1e1!3m4!1sIucFs2ZjSTM70FtZbkx5ig!2e0!7i13312!8i6656",
              "IucFs2ZjSTM70FtZbkx5ig"),
      Related("9515", intl + "/maps/@38.7114478,-122.9785626,3a,75y,303.52h,82.18t/data=!3m7!1e1!3m5!1sviFr5VqhwQAAAAQqh8k5gw!2e0!3e2!7i13312!8i6656",
              "viFr5VqhwQAAAAQqh8k5gw"),
      Related("9516", intl + "/maps/@38.8975877,-77.0364906,3a,75y,338.93h,85.27t/data=!3m6!1e1!3m4!1s5asA3Wpe9T46TYSIcJB7TQ!2e0!7i13312!8i6656",
              "5asA3Wpe9T46TYSIcJB7TQ"),
      Related("9517", intl + "/maps/@38.8977557,-77.0236563,3a,75y,6.21h,87.24t/data=!3m6!1e1!3m4!1sYJzfS8912EA9j-IV9nt7zA!2e0!7i13312!8i6656",
              "YJzfS8912EA9j-IV9nt7zA"),
      Related("9518", intl + "/maps/@48.8045405,2.1201304,3a,75y,28.59h,92.64t/data=!3m6!1e1!3m4!1s17LYVJMPu3wMRFiCW8pdGA!2e0!7i13312!8i6656",
              "17LYVJMPu3wMRFiCW8pdGA"),
      Related("9519", intl + "/maps/@34.5575595,117.7424704,3a,75y,179.68h,67.05t/data=!3m7!1e1!3m5!1so51L6PGINmoAAAAGOzOdpw!2e0!3e2!7i13312!8i6656",
              "o51L6PGINmoAAAAGOzOdpw"),
      Related("9520", intl + "/maps/@25.242676,55.3718716,3a,75y,79.18h,75.59t/data=!3m7!1e1!3m5!1sD8Exd_XJqRoAAAQIt3wdRA!2e0!3e2!7i13312!8i6656",
              "D8Exd_XJqRoAAAQIt3wdRA"),
      Related("9521", intl + "/maps/@-77.6360568,166.4179189,3a,75y,269.82h,80.1t/data=!3m7!1e1!3m5!1sAOKvnQlZrFv4HDLbQd8sHQ!2e0!3e2!7i13312!8i6656",
              "AOKvnQlZrFv4HDLbQd8sHQ"),
      Related("9522", intl + "/maps/@46.2542851,6.018193,3a,73.7y,179.01h,86.22t/data=!3m7!1e1!3m5!1sRkRJTNK1pB8AAAQJODm7NQ!2e0!3e2!7i13312!8i6656",
              "RkRJTNK1pB8AAAQJODm7NQ"),
      Related("9523", intl + "/maps/@42.7616192,-83.2842814,3a,75y,50.73h,79.3t/data=!3m7!1e1!3m5!1snaqv6bz8A1QAAAQvOrBWsw!2e0!3e2!7i8000!8i4000!6m1!1e1",
              "naqv6bz8A1QAAAQvOrBWsw"),
      Related("9524", intl + "/maps/@37.753891,-122.42066,3a,75y,271.75h,86.21t/data=!3m7!1e1!3m5!1sRf0b4F_6VyMAAAAGOvFc2w!2e0!3e2!7i13312!8i6656",
              "Rf0b4F_6VyMAAAAGOvFc2w"),
      Related("9525", intl + "/maps/@51.3954954,0.5267054,3a,73.7y,266.49h,81.14t/data=!3m7!1e1!3m5!1sD03HgqkhWFIAAAQJOMnFiA!2e0!3e2!7i13312!8i6656",
              "D03HgqkhWFIAAAQJOMnFiA"),
  };
  // Stops the test when an example is added or dropped without the stated count of 24 being
  // updated.
  ASSERT_EQ(cases.size(), 24u);
  for (const PanoCase& c : cases) Check(*host, c);
}

TEST_F(ParserTest, ReplaceAll) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  // Worked example for "abb": "ab" at index 0 becomes "a", giving "ab"; the search restarts at
  // index 0, finds "ab" again, and the text ends as "a".
  const Case cases[] = {
      {"a%2Fb", "%2F", "/", "a/b"},
      {"%2F%2F", "%2F", "/", "//"},
      {"%2Fa%2F", "%2F", "/", "/a/"},
      {"", "%2F", "/", ""},
      {"no pattern", "%2F", "/", "no pattern"},
      {"%%2F2F", "%2F", "/", "%/2F"},  // one pass: what a replacement leaves is not decoded again
      {"aXbX", "X", "YY", "aYYbYY"},
      // The search resumes at the insertion point, so the replacement and what follows it meet again.
      {"abb", "ab", "a", "a"},
      // Calls outside the contract change nothing instead of never ending.
      {"abc", "", "x", "abc"},
      {"aXb", "X", "XX", "aXb"},
  };
  for (const Case& c : cases) {
    GeString text = Latin1(c.text);
    // ReplaceAll changes the text in place, so the same variable is read back afterwards.
    ReplaceAll(text, Latin1(c.pattern), Latin1(c.replacement));
    // Every case is ASCII, so its Latin-1 and UTF-8 bytes agree and the expected text can be
    // compared without conversion.
    EXPECT_EQ(ToUtf8(text), c.expected) << "ReplaceAll(\"" << c.text << "\", \"" << c.pattern << "\", \""
                                        << c.replacement << "\")";
  }
}

TEST_F(ParserTest, FormatInt) {
  // Zero, small, negative and large values plus both int32_t extremes; INT32_MIN has no positive
  // int32_t counterpart, so its digits cannot come from negating it first.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1036834, "1036834"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  // The value is streamed into the failure message so a mismatch names the input.
  for (const auto& [value, expected] : cases) EXPECT_EQ(ToUtf8(FormatInt(value)), expected) << value;
}

// Lists the folder of the path given (the marker file's folder), one level, folders marked.
TEST_F(ParserTest, ListFolderPrintsEveryEntryOfThePathsFolder) {
  namespace fs = std::filesystem;
  // A fresh folder for this test, so the listing holds only the entries created below.
  const orvanta_testing::TempFolder temp("list");
  const fs::path& folder = temp.path();
  // Guards against an empty path, which would put the files below into the working folder.
  ASSERT_FALSE(folder.empty());
  // The nested "hdr" folder must not appear in the listing, which shows that only one level is
  // listed.
  fs::create_directories(folder / "res" / "hdr");
  // An empty marker file; the listing is asked for by its path, not by the folder's.
  std::ofstream(folder / "orvantahdr.log").close();
  std::ofstream(folder / "OrvantaHDR.so") << "x";

  // The marker's path makes ListFolder list the marker's parent folder; it answers 1 here.
  EXPECT_EQ(ListFolder(PathFromText((folder / "orvantahdr.log").string().c_str())), 1);
  std::vector<std::string> lines = host->Console();
  // Sorted because the order in which the folder's entries are read is not fixed.
  std::sort(lines.begin(), lines.end());
  // Folders carry the "Folder: " prefix and files are printed by bare name, the marker file
  // included.
  EXPECT_EQ(lines, (std::vector<std::string>{"Folder: res", "OrvantaHDR.so", "orvantahdr.log"}));

  host->ClearConsole();
  // A folder that does not exist still answers 1 but prints nothing.
  EXPECT_EQ(ListFolder(PathFromText((folder / "missing" / "orvantahdr.log").string().c_str())), 1);
  EXPECT_TRUE(host->Console().empty());
}

}  // namespace
