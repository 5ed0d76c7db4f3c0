// The main dialog through the real module in the headless host, acting as the user: its layout, the actions
// and the diagnostics switch, the create action's checks, the hand-over receiver, the sky rig, and whole
// captures against the local imagery service with the progress mirror and the completion report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../source/service_hosts.h"
#include "dialog_support.h"
#include "headless_host.h"
#include "imagery_service.h"
#include "plugin_fixture.h"

namespace orvanta_test {
namespace {

using namespace std::chrono_literals;

// Id of the host command that the completion report runs. FullCaptureMirrorsProgressAndReportsOnce
// expects exactly one run, with this id in both fields. The ordering test registers its own
// command under this id to see when the report calls it.
constexpr int32_t kHostCommandAfterCapture = 465001801;

// The main dialog's own title and address of each example (texts as the dialog shows them, UTF-8).
struct HandOverRow {
  // Example id that the hand-over message carries as its third argument. The valid ids run without
  // a gap from 9502 to 9525, and 9501 and 9526 are outside that range.
  int32_t id;
  const char* title;
  const char* host;
  // Everything after the host, kept as std::string because some rows splice a user-content host
  // constant into the middle of it. Non-ASCII letters are written as their UTF-8 bytes, which is
  // the form the dialog is expected to show.
  std::string rest;
};

// Builds a fresh copy of the whole table on every call. Both the hand-over tests and
// ExampleAddress depend on the order and contents of these rows.
std::vector<HandOverRow> HandOverRows() {
  return {
      {9502, "Ocean Humpback Whale", orvanta::kWebMapHost,
       "/maps/@-21.2039821,-159.8370087,3a,75y,343.58h,81.22t/data=!3m6!1e1!3m4!1s2F9oyDH7G4QAAAQo8BVSfQ!3e2!7i9500!8i4750"},
      {9503, "Wilson-Island", orvanta::kWebMapHost,
       "/maps/@-23.3033911,151.9149548,3a,75y,27.99h,73.73t/data=!3m7!1e1!3m5!1sTNE1NPAnEUNYhGk9kFWyJw!2e0!3e2!7i13312!8i6656?hl=en"},
      {9504, "Great Barrier Reef", orvanta::kWebMapHostDutch,
       "/maps/place/Groot+Barri\xC3\xA8" "rerif/@-23.307535,151.9144488,3a,66.8y,66.61h,82.12t/data=!3m4!1e1!3m2!1sQ0jgJt0l04i7KJyR4xJkKg!2e0!4m2!3m1!1s0x697ad7abb231668b:0xd053f150780e846a"},
      {9505, "Heron Island", orvanta::kWebMapHost,
       "/maps/place/heron+island+resort/@-23.4428956,151.9065836,3a,75y,326.06h,72.87t/data=!3m7!1e1!3m5!1sCWskcsTEZBNXaD8gG-zATA!2e0!3e2!7i13312!8i6656!4m2!3m1!1s0x0:0xf9c543b5a04bbd92!6m1!1e1?hl=en"},
      {9506, "Cheeky Rocks", orvanta::kWebMapHost,
       "/maps/@24.9045028,-80.6166524,3a,75y,105.07h,66.76t/data=!3m6!1e1!3m4!1suCLLVGXNnIIAAAQo8B6gTA!3e2!7i9500!8i4750"},
      {9507, "Aquarius Reef", orvanta::kWebMapHost,
       "/maps/@24.9504929,-80.4540689,3a,75y,132.6h,86.13t/data=!3m6!1e1!3m4!1sMsYwoi2mM9QAAAQYn9Gl5w!3e2!7i9500!8i4750"},
      {9508, "Colorado River", orvanta::kWebMapHost,
       "/maps/@36.6274836,-111.772894,3a,75y,40.84h,102.35t/data=!3m6!1e1!3m4!1st5PmvtZXbss2Tx0YDJNEBw!2e0!7i13312!8i6656"},
      {9509, "Parco delle Orobie Bergamasche", orvanta::kWebMapHost,
       "/maps/@46.0504578,9.6561538,3a,75y,113.21h,96.9t/data=!3m6!1e1!3m4!1sUw-lGXkFSERlO3_h7UWtpg!3e5!7i13312!8i6656"},
      {9510, "Dune45", orvanta::kWebMapHostDutch,
       std::string("/maps/place/Dune+45,+Namibi\xC3\xAB" "/@-24.7274095,15.4718987,3a,75y,156.72h,74.09t/data=!3m8!1e1!3m6!1s-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM!2e4!3e11!6s%2F%2F") + orvanta::kUserContentHostA +
           "%2F-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM%2Fw203-h101-n-k-no%2F!7i10240!8i5120!4m2!3m1!1s0x1c7273b84044bc2b:0x3f910a86aa2c5080!6m1!1e1"},
      {9511, "Jasper", orvanta::kWebMapHostDutch,
       std::string("/maps/place/Jasper,+Alberta+T0E,+Canada/@52.6820529,-118.0453277,3a,75y,199.11h,80.61t/data=!3m8!1e1!3m6!1s-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk!2e4!3e11!6s%2F%2F") + orvanta::kUserContentHostB +
           "%2F-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk%2Fw203-h101-n-k-no%2F!7i9628!8i4814!4m2!3m1!1s0x53832b0868553e29:0x1f2002bd0b192882!6m1!1e1"},
      {9512, "Yosemity", orvanta::kWebMapHost,
       std::string("/maps/place/Yosemite+National+Park/@37.7489169,-119.5490669,3a,75y,10.2h,107.37t/data=!3m8!1e1!3m6!1s-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g!2e4!3e11!6s%2F%2F") + orvanta::kUserContentHostB +
           "%2F-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g%2Fw203-h101-n-k-no%2F!7i9728!8i4864!4m2!3m1!1s0x8096f09df58aecc5:0x2d249c2ced8003fe!6m1!1e1?hl=en"},
      {9513, "Sossusvlei", orvanta::kWebMapHostDutch,
       std::string("/maps/place/Sossusvlei+Lodge/@-24.4854919,15.79981,3a,75y,96.94h,81.87t/data=!3m8!1e1!3m6!1s-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI!2e4!3e11!6s%2F%2F") + orvanta::kUserContentHostC +
           "%2F-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI%2Fw244-h100-n-k-no%2F!7i10752!8i4396!4m2!3m1!1s0x1c728a898d7e6c0b:0x36bc4eb7530c6601!6m1!1e1"},
      {9514, "Amsterdam Arena", orvanta::kWebMapHost,
       "/maps/@52.3143414,4.9418766,3a,75y,318.89h,106.43t/data=!3m6!1e1!3m4!1sIucFs2ZjSTM70FtZbkx5ig!2e0!7i13312!8i6656"},
      {9515, "Ferrari Vineyard", orvanta::kWebMapHost,
       "/maps/@38.7114478,-122.9785626,3a,75y,303.52h,82.18t/data=!3m7!1e1!3m5!1sviFr5VqhwQAAAAQqh8k5gw!2e0!3e2!7i13312!8i6656"},
      {9516, "The White House", orvanta::kWebMapHost,
       "/maps/@38.8975877,-77.0364906,3a,75y,338.93h,85.27t/data=!3m6!1e1!3m4!1s5asA3Wpe9T46TYSIcJB7TQ!2e0!7i13312!8i6656"},
      {9517, "Art Museum", orvanta::kWebMapHost,
       "/maps/@38.8977557,-77.0236563,3a,75y,6.21h,87.24t/data=!3m6!1e1!3m4!1sYJzfS8912EA9j-IV9nt7zA!2e0!7i13312!8i6656"},
      {9518, "Versailles", orvanta::kWebMapHost,
       "/maps/@48.8045405,2.1201304,3a,75y,28.59h,92.64t/data=!3m6!1e1!3m4!1s17LYVJMPu3wMRFiCW8pdGA!2e0!7i13312!8i6656"},
      {9519, "Dayamen Street", orvanta::kWebMapHost,
       "/maps/@34.5575595,117.7424704,3a,75y,179.68h,67.05t/data=!3m7!1e1!3m5!1so51L6PGINmoAAAAGOzOdpw!2e0!3e2!7i13312!8i6656"},
      {9520, "Airbus A380", orvanta::kWebMapHost,
       "/maps/@25.242676,55.3718716,3a,75y,79.18h,75.59t/data=!3m7!1e1!3m5!1sD8Exd_XJqRoAAAQIt3wdRA!2e0!3e2!7i13312!8i6656"},
      {9521, "Scott's Hut", orvanta::kWebMapHost,
       "/maps/@-77.6360568,166.4179189,3a,75y,269.82h,80.1t/data=!3m7!1e1!3m5!1sAOKvnQlZrFv4HDLbQd8sHQ!2e0!3e2!7i13312!8i6656"},
      {9522, "Hadron Collider CERN", orvanta::kWebMapHost,
       "/maps/@46.2542851,6.018193,3a,73.7y,179.01h,86.22t/data=!3m7!1e1!3m5!1sRkRJTNK1pB8AAAQJODm7NQ!2e0!3e2!7i13312!8i6656"},
      {9523, "Batman Cave 2", orvanta::kWebMapHost,
       "/maps/@42.7616192,-83.2842814,3a,75y,50.73h,79.3t/data=!3m7!1e1!3m5!1snaqv6bz8A1QAAAQvOrBWsw!2e0!3e2!7i8000!8i4000!6m1!1e1"},
      {9524, "Savage Cave Mythbusters", orvanta::kWebMapHost,
       "/maps/@37.753891,-122.42066,3a,75y,271.75h,86.21t/data=!3m7!1e1!3m5!1sRf0b4F_6VyMAAAAGOvFc2w!2e0!3e2!7i13312!8i6656"},
      {9525, "HMS Ocelot", orvanta::kWebMapHost,
       "/maps/@51.3954954,0.5267054,3a,73.7y,266.49h,81.14t/data=!3m7!1e1!3m5!1sD03HgqkhWFIAAAQJOMnFiA!2e0!3e2!7i13312!8i6656"},
  };
}

// Linear search over the rows. An unknown id gives an empty string, and an empty address is one
// the create action refuses with "Invalid url.".
std::string ExampleAddress(int32_t id) {
  for (const auto& row : HandOverRows())
    if (row.id == id) return std::string("https://") + row.host + row.rest;
  return {};
}

// An address of the given length that the address parser rejects (no panorama id in any form).
std::string UnparsableAddress(size_t length) {
  // This prefix is 28 characters long. resize pads it with 'x' up to the requested length, or
  // truncates it if the length is shorter. Because no panorama id appears in any form, the result
  // reaches the parser and is refused there, provided it is long enough to pass the length check.
  std::string address = "https://www.example.invalid/";
  // The lengths used are 38 to 41 and 60. CreateRefusesWithTheRightBox shows that 38 and 39 stop
  // at "Invalid url.", while 40 and above go on to the name check.
  address.resize(length, 'x');
  return address;
}

// A small user-content panorama of the local service (6 x 3 tiles), in the pasted-address form.
const char* const kSmallUserContent =
    "https://www.google.com/maps/@1.5,2.5,3a,75y,90h,90t/data=!3m8!1e1!3m6!1stest-uc%2F6x3!2e4!3e11!6s%2F%2F"
    "lh3.googleusercontent.com%2Ftest-uc%2F6x3%2Fw203-h101-n-k-no%2F!7i3072!8i1536";

// Keeps, in their original order, the boxes whose text begins with `prefix`. rfind(prefix, 0) == 0
// is a prefix test that looks only at position 0.
std::vector<hh::BoxRecord> BoxesWithText(const std::vector<hh::BoxRecord>& boxes, const std::string& prefix) {
  std::vector<hh::BoxRecord> found;
  for (const auto& box : boxes)
    if (box.text.rfind(prefix, 0) == 0) found.push_back(box);
  return found;
}

// The same prefix test for a single string. It is used on box texts inside box handlers and on the
// saved file's header.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Loads and starts the plug-in through PluginTest, then opens the main dialog with an empty
// console and no boxes. As a result, each test sees only what its own actions produce.
class MainDialogTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A subclass that sets loadAndStart to false, such as MissingUserFolderTest, prepares the host
    // first. In that case the dialog must not be opened here.
    if (HasFatalFailure() || !loadAndStart) return;
    dialog = OpenMainDialog();
    ASSERT_NE(dialog, nullptr);
    // Clearing both the console and the boxes here means that anything printed or shown while the
    // dialog opened is not counted by the tests.
    host->ClearConsole();
    host->ClearBoxes();
  }

  // The folder the dialog creates under the host's user folder. Every opening shows it as the
  // output location.
  fs::path WorkFolder() const { return work / "user" / "OrvantaHdr"; }

  // Lists only the entries directly inside `folder`, by file name. directory_iterator gives no
  // fixed order, so callers compare against no file or a single file.
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  // Null until SetUp opens the dialog. Tests that close and reopen the dialog store the new view
  // here.
  hh::DialogView* dialog = nullptr;
};

// --- layout ---

struct ExpectedGadget {
  const char* kind;
  // A negative id, as the rules use (-1), means the id is not compared; see the check inside the
  // row loop.
  int32_t id;
  const char* text;  // nullptr: not compared (fields keep their values apart from the tree)
  int32_t flags;
  int32_t width;
  int32_t height;
};

struct ExpectedRow {
  const char* title;
  int32_t flags;
  int32_t columns;
  // Four border values, compared element by element against the group's border.
  int32_t border[4];
  std::vector<ExpectedGadget> gadgets;
};

TEST_F(MainDialogTest, BuildsItsMenusAndGadgetTree) {
  EXPECT_EQ(dialog->Title(), "Orvanta");
  const auto& menus = dialog->Menus();
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].title, "Help");
  EXPECT_EQ(menus[0].items, (std::vector<std::pair<int32_t, std::string>>{{kMenuHelp, "Help"}}));
  EXPECT_EQ(menus[1].title, "About");
  EXPECT_EQ(menus[1].items, (std::vector<std::pair<int32_t, std::string>>{{kMenuAbout, "About"}}));

  const hh::LayoutNode& root = dialog->Layout();
  // These counts walk the whole tree, so each id listed must occur exactly once anywhere in it.
  // 9010 must not occur at all, even though presses on it are still answered.
  EXPECT_EQ(CountNodes(root, "group", 9002), 1);
  for (int32_t id : {9003, 9006, 9007, 9008, 9009, 9011, 9012, 9013, 9014, 9015})
    EXPECT_EQ(CountId(root, id), 1) << "gadget " << id;
  EXPECT_EQ(CountId(root, 9010), 0);
  // The label id 2001 is shared by the three row labels, and the group id 1001 by all seven row
  // groups.
  EXPECT_EQ(CountNodes(root, "label", 2001), 3);
  EXPECT_EQ(CountNodes(root, "group", 1001), 7);

  // The tree has a single root child, the "Create HDR" group, which holds everything else.
  ASSERT_EQ(root.children.size(), 1u) << dialog->LayoutText();
  const hh::LayoutNode& create = root.children[0];
  EXPECT_EQ(create.kind, "group");
  EXPECT_EQ(create.id, 9002);
  EXPECT_EQ(create.text, "Create HDR");
  EXPECT_EQ(create.flags, 56);
  EXPECT_EQ(create.columns, 1);
  EXPECT_EQ(create.rows, 0);
  EXPECT_EQ(create.groupFlags, 0);
  EXPECT_EQ(create.width, 600);
  EXPECT_EQ(create.height, 0);
  EXPECT_THAT(create.border, ::testing::ElementsAre(10, 10, 10, 0));

  // Eight children: the banner at index 0 and the seven row groups after it. For that reason,
  // rows[r] is checked against child r + 1.
  ASSERT_EQ(create.children.size(), 8u) << dialog->LayoutText();
  const hh::LayoutNode& banner = create.children[0];
  EXPECT_EQ(banner.kind, "custom");
  EXPECT_EQ(banner.id, kBanner);
  EXPECT_EQ(banner.guiType, 1000479);
  EXPECT_EQ(banner.text, "");
  EXPECT_EQ(banner.flags, 9);
  EXPECT_EQ(banner.width, 32);
  EXPECT_EQ(banner.height, 16);
  // The banner is checked to carry a false button setting. Its picture is expected at
  // res/banner.png in the plug-in folder.
  EXPECT_TRUE(IsFalseText(SettingOf(banner, kKeyButton))) << SettingOf(banner, kKeyButton);
  EXPECT_EQ(fs::path(banner.image), fs::path(ORVANTA_PLUGIN_DIR) / "res" / "banner.png");

  // The rows in the order the dialog builds them. A null text means the text is not compared, and
  // id -1 means the id is not compared. The progress row holds the create button together with the
  // slider.
  const ExpectedRow rows[] = {
      {"Input", 56, 3, {10, 0, 10, 0},
       {{"label", 2001, "URL Street View", 8, 200, 0}, {"text", kEditUrl, nullptr, 56, 400, 0},
        {"button", kButtonClear, "Clear", 0, 50, 0}}},
      {"Input", 56, 2, {10, 0, 10, 0},
       {{"label", 2001, "HDR Name", 8, 200, 0}, {"text", kEditName, nullptr, 56, 400, 0}}},
      {"Input", 56, 3, {10, 0, 10, 0},
       {{"label", 2001, "Output Location", 8, 200, 0}, {"custom", kOutputLocation, nullptr, 56, 0, 0}}},
      {"Seperator", 56, 1, {10, 0, 10, 0}, {{"rule", -1, nullptr, 56, 80, 0}}},
      {"progressbar", 56, 1, {10, 0, 10, 0},
       {{"button", kButtonCreate, "CREATE HDR FILE", 0, 350, 30}, {"slider", kProgress, nullptr, 56, 80, 0}}},
      {"Seperator", 56, 1, {10, 0, 10, 0}, {{"rule", -1, nullptr, 56, 80, 0}}},
      {"Merge / Examples Button", 0, 3, {10, 0, 10, 10},
       {{"button", kButtonExamples, "Example Browser", 0, 200, 20},
        {"button", kButtonSkyRig, "Add HDR Sky Rig", 0, 200, 20},
        {"button", kButtonMap, "Google Street View", 0, 200, 20}}},
  };
  for (size_t r = 0; r < std::size(rows); ++r) {
    const ExpectedRow& want = rows[r];
    const hh::LayoutNode& group = create.children[r + 1];
    SCOPED_TRACE("row group " + std::to_string(r + 1) + " \"" + want.title + "\"");
    EXPECT_EQ(group.kind, "group");
    EXPECT_EQ(group.id, 1001);
    EXPECT_EQ(group.text, want.title);
    EXPECT_EQ(group.flags, want.flags);
    EXPECT_EQ(group.columns, want.columns);
    EXPECT_EQ(group.rows, 0);
    EXPECT_EQ(group.width, 0);
    EXPECT_EQ(group.height, 0);
    EXPECT_THAT(group.border, ::testing::ElementsAreArray(want.border));
    ASSERT_EQ(group.children.size(), want.gadgets.size());
    for (size_t g = 0; g < want.gadgets.size(); ++g) {
      const ExpectedGadget& w = want.gadgets[g];
      const hh::LayoutNode& got = group.children[g];
      SCOPED_TRACE(std::string("gadget ") + w.kind + " " + std::to_string(w.id));
      EXPECT_EQ(got.kind, w.kind);
      // Rules carry id -1 in this table, so their real id is not checked.
      if (w.id >= 0) {
        EXPECT_EQ(got.id, w.id);
      }
      if (w.text != nullptr) {
        EXPECT_EQ(got.text, w.text);
      }
      EXPECT_EQ(got.flags, w.flags);
      EXPECT_EQ(got.width, w.width);
      EXPECT_EQ(got.height, w.height);
    }
  }
  // Child 3 of the create group is the third row, "Output Location". Its child 1 is the custom
  // gadget whose GUI type and setting 10000 are checked here.
  const hh::LayoutNode& location = create.children[3].children[1];
  EXPECT_EQ(location.guiType, 1000478);
  EXPECT_TRUE(IsTrueText(SettingOf(location, 10000))) << SettingOf(location, 10000);
}

// Every setting of the progress slider passes the same range, step, format and slider settings.
void ExpectProgressSettings(const hh::DialogView& view) {
  // Reads the settings last passed for the slider. This check is also run after a completed
  // report, to confirm that resetting the slider to 0 kept the same range and format.
  const hh::FloatSettings s = view.FloatSettingsOf(kProgress);
  EXPECT_EQ(s.min, 0.0);
  EXPECT_EQ(s.max, 100.0);
  EXPECT_EQ(s.step, 1.0);
  // The format is compared as this exact four-character code.
  EXPECT_EQ(s.format, GE_FOURCC('f', 'r', 'e', 'a'));
  EXPECT_EQ(s.sliderMin, 0.0);
  EXPECT_EQ(s.sliderMax, 100.0);
  EXPECT_EQ(s.quadratic, 0);
  EXPECT_EQ(s.tristate, 0);
}

// Shows that each opening restores the working folder and a zero slider. A file left in the
// working folder survives a reopening, so opening does not empty the folder.
TEST_F(MainDialogTest, EveryOpeningShowsTheWorkingFolderAndAnEmptySlider) {
  EXPECT_TRUE(fs::is_directory(WorkFolder()));
  EXPECT_EQ(dialog->Text(kOutputLocation), WorkFolder().string());
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  ExpectProgressSettings(*dialog);

  WriteFile(WorkFolder() / "kept.txt", "kept");
  // Both of these edits must be undone by the next opening, not carried over from the closed
  // dialog.
  dialog->SetText(kOutputLocation, (work / "out").string());
  dialog->SetFloat(kProgress, 42.0);
  dialog->Close();
  // FindDialog returning null confirms that the close really removed the dialog before it is
  // reopened.
  ASSERT_EQ(host->FindDialog(kMainCommand), nullptr);
  dialog = OpenMainDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Text(kOutputLocation), WorkFolder().string());
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  EXPECT_EQ(ReadFile(WorkFolder() / "kept.txt"), "kept");
  EXPECT_TRUE(host->Boxes().empty());
}

// Starts the plug-in only after pointing host folder 8 at a path whose parent does not exist. This
// tests what the dialog does when it cannot create its working folder.
class MissingUserFolderTest : public MainDialogTest {
 protected:
  void SetUp() override {
    // Setting this before the base SetUp makes MainDialogTest::SetUp skip both loading and
    // opening. This test then loads the plug-in itself, once the folder is set.
    loadAndStart = false;
    MainDialogTest::SetUp();
    if (HasFatalFailure()) return;
    missing = work / "missing" / "user";
    // The module takes its working folder from this host folder, as the expected output location
    // shows: "<missing>/OrvantaHdr".
    host->SetHostFolder(8, missing.string());
    std::string error;
    ASSERT_TRUE(host->Load(ORVANTA_PLUGIN_DIR, error)) << error;
    ASSERT_EQ(host->Start(), 1);
    dialog = OpenMainDialog();
    ASSERT_NE(dialog, nullptr);
  }
  fs::path missing;
};

// The dialog creates only the last level of the path. With the parent missing, nothing is created,
// yet the path is still shown and no box appears.
TEST_F(MissingUserFolderTest, CreatesOneLevelOnlyAndStillShowsThePath) {
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(dialog->Text(kOutputLocation), (missing / "OrvantaHdr").string());
  EXPECT_TRUE(host->Boxes().empty());
}

// --- actions ---

TEST_F(MainDialogTest, AboutHelpAndMapActions) {
  // About answers 1 and shows the name, version and maker's web address in a box of style 0.
  EXPECT_EQ(dialog->Press(kMenuAbout), 1);
  const auto boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Orvanta\r\nVersion 1.2\r\n") + orvanta::kMakerWeb);
  EXPECT_EQ(boxes[0].style, 0);

  EXPECT_EQ(dialog->Press(kMenuHelp), 1);
  // Help and the map button each open one URL, in press order, and show neither a box nor a
  // console line.
  EXPECT_EQ(dialog->Press(kButtonMap), 1);
  EXPECT_EQ(host->OpenedUrls(), (std::vector<std::string>{std::string(orvanta::kMakerWeb) +
                                                               "/manuals/Orvanta%20manual.pdf",
                                                           orvanta::kWebMapStart}));
  // Still only the About box from above.
  EXPECT_EQ(host->Boxes().size(), 1u);
  EXPECT_TRUE(host->Console().empty());
}

TEST_F(MainDialogTest, ClearEmptiesOnlyTheAddress) {
  // Fills all three fields so the test can show that Clear empties only the address.
  driver->Fill("https://somewhere", "name", (work / "out").string());
  EXPECT_EQ(dialog->Press(kButtonClear), 1);
  EXPECT_EQ(dialog->Text(kEditUrl), "");
  EXPECT_EQ(dialog->Text(kEditName), "name");
  EXPECT_EQ(dialog->Text(kOutputLocation), (work / "out").string());
}

TEST_F(MainDialogTest, IdsWithoutAnActionAnswerOneAndChangeNothing) {
  driver->Fill("https://somewhere", "name", (work / "out").string());
  dialog->SetFloat(kProgress, 17.0);
  // Mixes ids from the layout, ids that have no action (9010 is not even in the tree), group and
  // label ids, 0, -1 and an unrelated command id. Each id is tried with qualifier 0 and with
  // qualifier 3.
  for (int32_t id : {9006, 9010, 9013, 9014, 9015, 9003, 9002, 9001, 9016, 1001, 2001, 0, -1, 1036834}) {
    for (int32_t qualifier : {0, 3}) {
      // Qualifier 3 switches diagnostics on, but these ids have no action that prints anything.
      // Every press must answer 1 and change nothing.
      EXPECT_EQ(dialog->Press(id, qualifier), 1) << "id " << id << " qualifier " << qualifier;
    }
  }
  EXPECT_EQ(dialog->Text(kEditUrl), "https://somewhere");
  EXPECT_EQ(dialog->Text(kEditName), "name");
  EXPECT_EQ(dialog->Text(kOutputLocation), (work / "out").string());
  EXPECT_EQ(dialog->Float(kProgress), 17.0);
  EXPECT_TRUE(host->Boxes().empty());
  EXPECT_TRUE(host->OpenedUrls().empty());
  EXPECT_TRUE(host->RanCommands().empty());
  EXPECT_TRUE(host->Console().empty());
}

// Every press runs command 1036882 with 0 as its second value. Only a press whose qualifier is
// exactly 3 prints the start line.
TEST_F(MainDialogTest, ExampleBrowserRunsTheExampleCommandAndPrintsOnlyWithDiagnostics) {
  // Only Shift and Ctrl together (qualifier exactly 3) switch diagnostics on.
  const struct {
    int32_t qualifier;
    bool diagnostics;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, false}, {7, false}, {0x103, false}, {3, true},
               {0, false}};
  for (const auto& c : cases) {
    host->ClearConsole();
    const size_t ran = host->RanCommands().size();
    EXPECT_EQ(dialog->Press(kButtonExamples, c.qualifier), 1) << "qualifier " << c.qualifier;
    const auto commands = host->RanCommands();
    ASSERT_EQ(commands.size(), ran + 1) << "qualifier " << c.qualifier;
    // Each press adds exactly one run command, so the tests compare the last entry against the
    // count taken before the press.
    EXPECT_EQ(commands.back(), std::make_pair(1036882, 0)) << "qualifier " << c.qualifier;
    const auto console = host->Console();
    EXPECT_EQ(console, c.diagnostics ? std::vector<std::string>{"Start Examples dialog."}
                                     : std::vector<std::string>{})
        << "qualifier " << c.qualifier;
  }
  // Running the command opened the examples dialog in the host.
  EXPECT_NE(host->FindDialog(kExamplesCommand), nullptr);
}

// --- the create action ---

TEST_F(MainDialogTest, CreateRefusesWithTheRightBox) {
  const fs::path out = work / "out";
  struct Case {
    const char* what;
    std::string address;
    std::string name;
    fs::path folder;
    const char* box;
    std::vector<std::string> console;
    // The file name that the name test leaves behind for cases that reach the parser.
    const char* fileLeft;  // in `out`, or nullptr for none
  };
  const Case cases[] = {
      {"empty address", "", "pano", out, "Invalid url.", {}, nullptr},
      {"38 characters", UnparsableAddress(38), "pano", out, "Invalid url.", {}, nullptr},
      {"39 characters", UnparsableAddress(39), "pano", out, "Invalid url.", {}, nullptr},
      {"40 characters, no name", UnparsableAddress(40), "", out, "HDR Name not given.", {}, nullptr},
      {"41 characters, no name", UnparsableAddress(41), "", out, "HDR Name not given.", {}, nullptr},
      {"good address, no name", ExampleAddress(9518), "", out, "HDR Name not given.", {}, nullptr},
      {"no name, folder not looked at", ExampleAddress(9518), "", work / "nowhere", "HDR Name not given.", {},
       nullptr},
      {"folder that does not exist", ExampleAddress(9518), "pano", work / "nowhere",
       "Incorrect HDR Name given.", {"Incorrect HDR Name given."}, nullptr},
      {"name in a folder that does not exist", ExampleAddress(9518), "sub/pano", out,
       "Incorrect HDR Name given.", {"Incorrect HDR Name given."}, nullptr},
      {"address the parser rejects", UnparsableAddress(60), "pano", out, kPanoramaError, {}, "pano.hdr"},
      {"40 characters the parser rejects", UnparsableAddress(40), "forty", out, kPanoramaError, {},
       "forty.hdr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties `out` between cases, so each case's file check sees only its own press.
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    host->ClearBoxes();
    host->ClearConsole();
    driver->Fill(c.address, c.name, c.folder.string());
    // A refusal before the parse must leave this 42 alone. A case that reaches the parse must
    // reset it to 0.
    dialog->SetFloat(kProgress, 42.0);
    size_t consoleAtBox = 0;
    // Records how many console lines exist at the moment the box appears. The check that follows
    // then proves the console line is written before the box.
    host->SetBoxHandler([&](const std::string&, int32_t) {
      consoleAtBox = host->Console().size();
      return 1;
    });

    EXPECT_EQ(dialog->Press(kButtonCreate), 0);
    host->SetBoxHandler(nullptr);
    // Only the name-test refusals print "Incorrect HDR Name given.", and they print it even with
    // diagnostics off.
    EXPECT_EQ(consoleAtBox, c.console.size()) << "the box comes after the console line";
    const auto boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].style, kBoxWarning);
    EXPECT_EQ(host->Console(), c.console);
    if (c.fileLeft == nullptr) {
      EXPECT_TRUE(FilesIn(out).empty()) << ::testing::PrintToString(FilesIn(out));
      EXPECT_EQ(dialog->Float(kProgress), 42.0);
    } else {
      EXPECT_EQ(FilesIn(out), std::vector<std::string>{c.fileLeft});
      // The name test creates the output file empty. When the parser refuses the address, that
      // empty file stays behind.
      EXPECT_EQ(fs::file_size(out / c.fileLeft), 0u);
      // The slider is reset once the job is set up, which happens before the parse rejects the
      // address.
      EXPECT_EQ(dialog->Float(kProgress), 0.0) << "the job was written before the parse";
    }
    EXPECT_TRUE(host->RanCommands().empty());
  }
}

// With Shift and Ctrl held, the create action prints the folder and name line, then the test-file
// line, and ends with the parser's answer. For a rejected address the answer is 0 with an empty
// id.
TEST_F(MainDialogTest, CreatePrintsItsDiagnosticsOnlyWithShiftAndCtrl) {
  const fs::path out = work / "out";
  driver->Fill(UnparsableAddress(60), "pano", out.string());
  EXPECT_EQ(dialog->Press(kButtonCreate, kShiftCtrl), 0);
  const auto console = host->Console();
  const std::string folderLine = "output folder + name: " + out.string() + " - pano";
  const std::string testLine = "Test file: " + (out / "pano.hdr").string();
  const std::string parseLine = "ret, pano, userContent, YN3e: 0 -  - 0 - 0";
  ASSERT_TRUE(Contains(console, folderLine)) << ::testing::PrintToString(console);
  ASSERT_TRUE(Contains(console, testLine)) << ::testing::PrintToString(console);
  ASSERT_TRUE(Contains(console, parseLine)) << ::testing::PrintToString(console);
  EXPECT_EQ(console.front(), folderLine);
  EXPECT_EQ(console[1], testLine);
  EXPECT_EQ(console.back(), parseLine);
  // The name test creates the file for writing, with the host's scene file type and creator.
  const auto opens = host->FileOpens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, (out / "pano.hdr").string());
  EXPECT_EQ(std::vector<int32_t>({opens[0].mode, opens[0].errorDialog, opens[0].byteOrder, opens[0].type,
                                  opens[0].creator}),
            std::vector<int32_t>({2, 0, 2, GE_FOURCC('C', '4', 'D', 'C'), GE_FOURCC('C', '4', 'D', '1')}));

  // The empty file of the name test is still there: the next press asks before overwriting.
  host->ClearConsole();
  host->ClearBoxes();
  EXPECT_EQ(dialog->Press(kButtonCreate, kShiftCtrl), 0);
  const auto boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "File already exists.\n\rContinue Y/N");
  EXPECT_EQ(boxes[0].style, kBoxYesNo);
  EXPECT_EQ(host->Console(), (std::vector<std::string>{folderLine, testLine, "File already exists."}));

  host->ClearConsole();
  // Without Shift and Ctrl this press prints nothing at all. The diagnostics switch is set anew on
  // every create press.
  dialog->Press(kButtonCreate, 0);
  EXPECT_TRUE(host->Console().empty());
}

// The create action's last line: the parser's answer, the id, 0 for user content (the worker finds that
// out) and YN3e, in this order. The host does not start the worker, so no capture runs.
TEST_F(MainDialogTest, CreateShowsTheParseInItsLastLine) {
  const fs::path out = work / "out";
  const struct {
    const char* what;
    std::string address;
    const char* line;
  } cases[] = {
      {"related form, \"!3e\" ending", ExampleAddress(9502),
       "ret, pano, userContent, YN3e: 1 - 2F9oyDH7G4QAAAQo8BVSfQ - 0 - 1"},
      {"related form, \"!2e\" ending", ExampleAddress(9518),
       "ret, pano, userContent, YN3e: 1 - 17LYVJMPu3wMRFiCW8pdGA - 0 - 0"},
      {"user-content form", kSmallUserContent, "ret, pano, userContent, YN3e: 1 - test-uc/6x3 - 0 - 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's output file, so that no overwrite question interrupts the parse.
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    host->ClearConsole();
    driver->Fill(c.address, "pano", out.string());
    // The host refuses the next thread start. The press therefore answers 0, and no capture runs
    // after the parse line is printed.
    host->FailNext(hh::HostCall::ThreadStart, 1);
    EXPECT_EQ(dialog->Press(kButtonCreate, kShiftCtrl), 0);
    const auto console = host->Console();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), c.line);
  }
}

// The answer to the overwrite question decides between stopping and going on.
TEST_F(MainDialogTest, OverwriteQuestionNoLeavesEverythingAndYesGoesOn) {
  const fs::path out = work / "out";
  WriteFile(out / "pano.hdr", "old content");
  driver->Fill(UnparsableAddress(60), "pano", out.string());

  dialog->SetFloat(kProgress, 42.0);
  // The scripted answer 7 stops the action, as the checks below show: no further box, the slider
  // still at 42 and the old content unchanged.
  host->ScriptBoxAnswer(7);
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);
  auto boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u) << "answer No: nothing after the question";
  EXPECT_EQ(boxes[0].text, "File already exists.\n\rContinue Y/N");
  EXPECT_EQ(boxes[0].style, kBoxYesNo);
  EXPECT_EQ(dialog->Float(kProgress), 42.0);
  EXPECT_EQ(ReadFile(out / "pano.hdr"), "old content");

  host->ClearBoxes();
  host->ScriptBoxAnswer(kAnswerYes);
  // With Yes the action goes on to the parser, which refuses this address and shows the panorama
  // error.
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);  // the parser then refuses this address
  boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].style, kBoxYesNo);
  EXPECT_EQ(boxes[0].answer, kAnswerYes);
  EXPECT_EQ(boxes[1].text, kPanoramaError);
  // Going past the question sets the job up, which resets the slider even though the parse then
  // fails.
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  // The name test does not truncate a file that already exists. Only a successful save would
  // replace it.
  EXPECT_EQ(ReadFile(out / "pano.hdr"), "old content") << "an existing file is not touched by the name test";
}

TEST_F(MainDialogTest, TheOutputNameAlwaysEndsInHdr) {
  const fs::path out = work / "out";
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"pano", "pano.hdr"}, {"pano.exr", "pano.hdr"}, {"a.b.exr", "a.b.hdr"}, {"pano.hdr", "pano.hdr"},
      {"   ", "   .hdr"},  // blanks are a name
  };
  // Every case uses an address the parser refuses. The name test still leaves its empty file, so
  // the file's name shows how the name was turned into a file name.
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    host->ClearBoxes();
    driver->Fill(UnparsableAddress(60), c.name, out.string());
    EXPECT_EQ(dialog->Press(kButtonCreate), 0) << c.name;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{c.file}) << c.name;
    const auto boxes = host->Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, kPanoramaError) << c.name;
  }
}

// --- the example hand-over ---

TEST_F(MainDialogTest, HandOverFillsAddressAndTitleOfEveryExample) {
  for (const auto& row : HandOverRows()) {
    // The hand-over arrives as a core message with the main command id as both its core id and its
    // first parameter, and the example id as its second.
    host->PostCoreMessage(kMainCommand, kMainCommand, row.id);
    // Pump delivers the posted message to the dialog on the calling thread.
    host->Pump();
    const std::string address = std::string("https://") + row.host + row.rest;
    EXPECT_EQ(dialog->Text(kEditUrl), address) << "example " << row.id;
    EXPECT_EQ(dialog->Text(kEditName), row.title) << "example " << row.id;
    // Long enough for the create action, which goes on to the name test.
    ASSERT_TRUE(host->Boxes().empty()) << "example " << row.id;
    // Emptying the name makes the create action stop at the name check. A "HDR Name not given."
    // box therefore proves the handed-over address passed the length check without starting
    // anything.
    dialog->SetText(kEditName, "");
    EXPECT_EQ(dialog->Press(kButtonCreate), 0);
    ASSERT_EQ(host->Boxes().size(), 1u) << "example " << row.id;
    EXPECT_EQ(host->Boxes()[0].text, "HDR Name not given.") << "example " << row.id;
    host->ClearBoxes();
  }
  // The two Latin-1 letters arrive as the characters they stand for.
  host->PostCoreMessage(kMainCommand, kMainCommand, 9504);
  host->Pump();
  // The bytes in this literal are the UTF-8 form of the letter. The URL field is expected to hold
  // them exactly like that.
  EXPECT_THAT(dialog->Text(kEditUrl), ::testing::HasSubstr("/maps/place/Groot+Barri\xC3\xA8rerif/@"));
  EXPECT_THAT(dialog->Text(kEditUrl),
              ::testing::StartsWith(std::string("https://") + orvanta::kWebMapHostDutch));
  host->PostCoreMessage(kMainCommand, kMainCommand, 9510);
  host->Pump();
  EXPECT_THAT(dialog->Text(kEditUrl), ::testing::HasSubstr("Dune+45,+Namibi\xC3\xAB/@"));
  // The user-content host constant spliced into the middle of this row's address must come through
  // unchanged.
  EXPECT_THAT(dialog->Text(kEditUrl), ::testing::HasSubstr(std::string("!6s%2F%2F") + orvanta::kUserContentHostA +
                                                           "%2F-UfFCI4Zibb0"));
  EXPECT_TRUE(host->Boxes().empty());
  EXPECT_TRUE(host->Console().empty());
}

TEST_F(MainDialogTest, HandOverWithBadParametersEmptiesOrLeavesTheFields) {
  // A value with bit 32 set. It shows that both parameters are compared across their full width,
  // not only in their low 32 bits.
  const intptr_t high = intptr_t{1} << 32;
  const struct {
    const char* what;
    int32_t coreId;
    intptr_t p1;
    intptr_t p2;
    // True when both fields end up empty, false when both keep their text.
    bool emptied;
  } cases[] = {
      {"another core message", kExamplesCommand, kMainCommand, 9518, false},
      {"core message 0", 0, kMainCommand, 9518, false},
      {"first parameter 0", kMainCommand, 0, 9518, true},
      {"first parameter 1036833", kMainCommand, 1036833, 9518, true},
      {"first parameter with high bits", kMainCommand, high | kMainCommand, 9518, true},
      {"example 9501", kMainCommand, kMainCommand, 9501, true},
      {"example 9526", kMainCommand, kMainCommand, 9526, true},
      {"example 0", kMainCommand, kMainCommand, 0, true},
      {"example with high bits", kMainCommand, kMainCommand, high | 9518, true},
      {"example -9518", kMainCommand, kMainCommand, -9518, true},
  };
  // Another core id leaves the fields untouched. Once the core id matches, any other first
  // parameter or any example id outside 9502 to 9525 empties both fields, and no box or console
  // line appears.
  for (const auto& c : cases) {
    // Refilled before every case, so that a case which empties the fields cannot hide what the
    // next case does.
    dialog->SetText(kEditUrl, "kept address");
    dialog->SetText(kEditName, "kept name");
    host->PostCoreMessage(c.coreId, c.p1, c.p2);
    host->Pump();
    EXPECT_EQ(dialog->Text(kEditUrl), c.emptied ? "" : "kept address") << c.what;
    EXPECT_EQ(dialog->Text(kEditName), c.emptied ? "" : "kept name") << c.what;
  }
  EXPECT_TRUE(host->Boxes().empty());
  EXPECT_TRUE(host->Console().empty());
}

// --- the sky rig ---

std::vector<hh::HeadlessHost::SceneEvent> EventsOf(const std::vector<hh::HeadlessHost::SceneEvent>& events,
                                                   const std::string& what) {
  // Keeps the events of one kind in their original order.
  std::vector<hh::HeadlessHost::SceneEvent> found;
  for (const auto& e : events)
    if (e.what == what) found.push_back(e);
  return found;
}

// Scene events are kept for the whole process: a test looks only at those after a mark.
std::vector<hh::HeadlessHost::SceneEvent> EventsSince(const hh::HeadlessHost& host, size_t mark) {
  const auto events = host.SceneEvents();
  // min clamps a mark past the end, so the result is empty instead of starting beyond end(). The
  // cast matches the iterator's signed difference type.
  const auto from = events.begin() + static_cast<long>(std::min(mark, events.size()));
  return std::vector<hh::HeadlessHost::SceneEvent>(from, events.end());
}

// weakly_canonical resolves "." and ".." and existing links even when the tail of the path does
// not exist. This lets the host's paths compare equal to paths built from ORVANTA_PLUGIN_DIR.
fs::path Canonical(const std::string& path) { return fs::weakly_canonical(fs::path(path)); }

TEST_F(MainDialogTest, SkyRigPointsTheBitmapShaderAtTheSampleImage) {
  // Starts from an empty document, so that the material checks below count only what this press
  // adds.
  host->ResetDocument();
  const fs::path res = fs::path(ORVANTA_PLUGIN_DIR) / "res";
  const int64_t redraws = host->RedrawRequests();
  const size_t mark = host->SceneEvents().size();
  EXPECT_EQ(dialog->Press(kButtonSkyRig), 1);

  const auto events = EventsSince(*host, mark);
  std::vector<std::string> order;
  for (const auto& e : events) order.push_back(e.what);
  // One press produces the merge, the shader parameter, a message and an update, in that order,
  // plus a single redraw request.
  EXPECT_EQ(order, (std::vector<std::string>{"merge", "parameter", "message", "update"}));
  const auto merges = EventsOf(events, "merge");
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(Canonical(merges[0].node), Canonical((res / "HDRISKY_object.c4d").string()));
  // The merge flags are compared as this exact value.
  EXPECT_EQ(merges[0].a, 0x23);
  const auto parameters = EventsOf(events, "parameter");
  ASSERT_EQ(parameters.size(), 1u);
  // Parameter 1000 of the shader receives the sample image from the plug-in's res folder.
  EXPECT_EQ(parameters[0].a, 1000);
  EXPECT_EQ(Canonical(parameters[0].text), Canonical((res / "Versailles.hdr").string()));
  const auto messages = EventsOf(events, "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].node, "OV_HDRI");
  EXPECT_EQ(messages[0].a, 5);
  const auto updates = EventsOf(events, "update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].node, "OV_HDRI");
  EXPECT_EQ(updates[0].a, 1);
  EXPECT_EQ(updates[0].b, 1);
  EXPECT_EQ(host->RedrawRequests() - redraws, 1);

  // The document, read back as JSON, holds the merged material OV_HDRI. Its first channel's shader
  // has type 5833 and parameter "1000" pointing at the sample image.
  const auto document = nlohmann::json::parse(host->DocumentJson());
  ASSERT_EQ(document["materials"].size(), 1u);
  EXPECT_EQ(document["materials"][0]["name"], "OV_HDRI");
  const auto& shader = document["materials"][0]["channels"][0]["shader"];
  EXPECT_EQ(shader["type"], 5833);
  EXPECT_EQ(Canonical(shader["parameters"]["1000"].get<std::string>()),
            Canonical((res / "Versailles.hdr").string()));
  EXPECT_TRUE(host->Console().empty());
  EXPECT_TRUE(host->Boxes().empty());

  // Every press merges another copy of the rig.
  EXPECT_EQ(dialog->Press(kButtonSkyRig), 1);
  EXPECT_EQ(nlohmann::json::parse(host->DocumentJson())["materials"].size(), 2u);
}

class SkyRigFailureTest : public CopiedPluginTest {};

// A scene in the host's JSON scene format, with a single OV_HDRI material built from the given
// channels array.
std::string SceneWithMaterial(const std::string& channels) {
  return R"({"format":"orvanta-scene","version":1,"objects":[],"materials":[{"name":"OV_HDRI","channels":)" +
         channels + "}]}";
}

TEST_F(SkyRigFailureTest, EachFailureAnswersZeroWithItsDiagnostic) {
  ASSERT_TRUE(LoadCopy());
  hh::DialogView* dialog = OpenMainDialog();
  ASSERT_NE(dialog, nullptr);
  const fs::path scene = plugin / "res" / "HDRISKY_object.c4d";
  // Kept for the last case, which needs the real rig merged into a document that already has its
  // own OV_HDRI.
  const std::string original = ReadFile(scene);
  // Type 5833 is the shader type that the successful sky rig test expects. The other shader uses
  // 5832, which the module reports as not being a bitmap.
  const std::string bitmap = R"({"type":5833,"name":"Xbitmap","parameters":{"1000":""}})";
  const std::string other = R"({"type":5832,"name":"Xcolor","parameters":{}})";

  const struct {
    const char* what;
    const char* sceneFile;  // nullptr: no scene file
    std::string sceneContent;
    std::string document;  // empty: an empty document
    const char* diagnostic;
  } cases[] = {
      {"no scene file", nullptr, "", "", "Error getting mat"},
      {"no channel 1", "x", SceneWithMaterial(R"([{"id":2,"shader":)" + bitmap + "}]"), "",
       "Error getting channel"},
      {"no channels at all", "x", SceneWithMaterial("[]"), "", "Error getting channel"},
      {"channel without a shader", "x", SceneWithMaterial(R"([{"id":1}])"), "", "Error getting shader"},
      {"shader of another type", "x", SceneWithMaterial(R"([{"id":1,"shader":)" + other + "}]"), "",
       "shader no Xbitmap"},
      // The document's own "OV_HDRI" is found first, whatever the merge adds.
      {"document already holds another OV_HDRI", "x", original,
       SceneWithMaterial(R"([{"id":1,"shader":)" + other + "}]"), "shader no Xbitmap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sceneFile == nullptr) {
      fs::remove(scene);
    } else {
      WriteFile(scene, c.sceneContent);
    }
    // The diagnostic qualifier goes first, then the plain one. The plain press must print nothing,
    // which shows the switch is cleared again.
    for (int32_t qualifier : {kShiftCtrl, 0}) {
      if (c.document.empty()) {
        host->ResetDocument();
      } else {
        // Loads a document that already holds an OV_HDRI material. The rig's own material is
        // merged into it afterwards.
        const fs::path documentFile = work / "document.c4d";
        WriteFile(documentFile, c.document);
        std::string error;
        ASSERT_TRUE(host->LoadDocument(documentFile.string(), error)) << error;
      }
      host->ClearConsole();
      const size_t mark = host->SceneEvents().size();
      EXPECT_EQ(dialog->Press(kButtonSkyRig, qualifier), 0) << "qualifier " << qualifier;
      EXPECT_EQ(host->Console(), qualifier == kShiftCtrl ? std::vector<std::string>{c.diagnostic}
                                                         : std::vector<std::string>{})
          << "qualifier " << qualifier;
      // No failure case may reach the point where the picture is set.
      EXPECT_TRUE(EventsOf(EventsSince(*host, mark), "parameter").empty());
    }
  }
  // Failures of the sky rig are reported on the console only, never in a box.
  EXPECT_TRUE(host->Boxes().empty());
}

// --- whole captures against the local imagery service ---

class MainDialogCaptureTest : public CaptureTest {
 protected:
  // Same setup as MainDialogTest, but on CaptureTest, which provides the local imagery service
  // these captures download from.
  void SetUp() override {
    CaptureTest::SetUp();
    if (HasFatalFailure()) return;
    dialog = OpenMainDialog();
    ASSERT_NE(dialog, nullptr);
    host->ClearConsole();
    host->ClearBoxes();
  }

  // The completion boxes only. Tests use this to count reports separately from the overwrite
  // question and other warnings.
  std::vector<hh::BoxRecord> Reports() const { return BoxesWithText(host->Boxes(), kReportPrefix); }

  hh::DialogView* dialog = nullptr;
};

TEST_F(MainDialogCaptureTest, FullCaptureMirrorsProgressAndReportsOnce) {
  const fs::path out = work / "out";
  const fs::path file = out / "Versailles.hdr";
  // An existing file with the output name. Because Yes is scripted for the question, the capture
  // is allowed to save over it.
  WriteFile(file, "old");  // answered Yes: the capture saves over it
  host->ScriptBoxAnswer(kAnswerYes);
  driver->Fill(ExampleAddress(9518), "Versailles", out.string());
  dialog->SetFloat(kProgress, 42.0);

  // An answer of 1 means the worker started and the capture is running.
  ASSERT_EQ(driver->PressCreate().answer, 1);
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  // Until the worker saves, the file keeps its old bytes. The name test does not touch a file that
  // already exists.
  EXPECT_EQ(ReadFile(file), "old") << "the existing file stays until the worker saves over it";

  // A value the user drags in, or one that is not a number, is replaced at the next message.
  dialog->SetFloat(kProgress, std::numeric_limits<double>::quiet_NaN());
  host->PostCoreMessage(0, 0, 0);
  host->Pump();
  EXPECT_FALSE(std::isnan(dialog->Float(kProgress)));
  dialog->SetFloat(kProgress, -5.0);
  host->PostCoreMessage(0, 0, 0);
  host->Pump();
  EXPECT_GE(dialog->Float(kProgress), 0.0);

  std::vector<double> shown;
  // The callback runs while WaitForReport waits, and records what the slider shows until the first
  // report box appears.
  ASSERT_TRUE(WaitForReport([&] {
    if (Reports().empty()) shown.push_back(dialog->Float(kProgress));
  })) << ::testing::PrintToString(host->Boxes());
  // Extra messages after the report must not produce a second report box.
  for (int i = 0; i < 5; ++i) {
    host->PostCoreMessage(0, 0, 0);
    host->Pump();
  }

  bool between = false;
  for (double v : shown) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
    // The capture is expected to show at least one value strictly between 0 and 100, not just jump
    // from the start to the end.
    between = between || (v > 0.0 && v < 100.0);
  }
  EXPECT_TRUE(between) << "the slider never showed the progress of the capture";
  // Exactly one worker was started, with these two start arguments.
  EXPECT_EQ(host->ThreadStarts(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}})) << "asynchronous, priority 0";
  // The values shown never go down from one message to the next.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);

  const auto boxes = host->Boxes();
  // The overwrite question and the report are the only two boxes.
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes.size());
  EXPECT_EQ(boxes[0].style, kBoxYesNo);
  EXPECT_EQ(boxes[1].text, "HDR Panorama created.\nStored at " + file.string());
  EXPECT_EQ(boxes[1].style, kBoxWarning);
  EXPECT_EQ(host->ShownImageFiles(), std::vector<std::string>{file.string()});
  // The report shows the saved file, runs the after-capture command once and sets the pointer
  // once, with kind 2.
  EXPECT_EQ(host->RanCommands(),
            (std::vector<std::pair<int32_t, int32_t>>{{kHostCommandAfterCapture, kHostCommandAfterCapture}}));
  EXPECT_EQ(host->PointerKinds(), std::vector<int32_t>{2});
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  // After a report the address is emptied, while the name and the folder stay for the next
  // capture.
  EXPECT_EQ(dialog->Text(kEditUrl), "");
  EXPECT_EQ(dialog->Text(kEditName), "Versailles");
  EXPECT_EQ(dialog->Text(kOutputLocation), out.string());
  EXPECT_TRUE(StartsWith(ReadFile(file), "#?RADIANCE"));
  EXPECT_FALSE(StartsWithAny(host->Console(), "th.successDownloaded")) << "diagnostics were off";

  // After the report the next press is no longer refused as a running download.
  driver->Fill(UnparsableAddress(60), "again", out.string());
  host->ClearBoxes();
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);
  const auto after = host->Boxes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, kPanoramaError);
}

TEST_F(MainDialogCaptureTest, ReportComesWhenTheDialogOpensAgain) {
  // A slow tile keeps the capture running while the test acts.
  imagery::Fault slow = imagery::TileFault(imagery::Fault::Kind::Slow, "test-uc/6x3", 3, 1);
  slow.delayMs = 600;
  service->AddFault(slow);

  const fs::path out = work / "out";
  const fs::path file = out / "small.hdr";
  driver->Fill(kSmallUserContent, "small", out.string());
  // Pressed with Shift and Ctrl, so the parse line is printed and the capture starts with
  // diagnostics on.
  ASSERT_EQ(driver->PressCreate(kShiftCtrl).answer, 1);
  EXPECT_TRUE(Contains(host->Console(), "ret, pano, userContent, YN3e: 1 - test-uc/6x3 - 0 - 0"))
      << ::testing::PrintToString(host->Console());

  // A second press is refused and changes nothing but the diagnostics switch.
  driver->Fill(ExampleAddress(9518), "other", out.string());
  host->ClearConsole();
  // The refused second press is a plain one, and it switches the capture's diagnostics off;
  // nothing else changes.
  EXPECT_EQ(dialog->Press(kButtonCreate), 0);
  auto boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There is already a download running.");
  EXPECT_EQ(boxes[0].style, kBoxWarning);
  EXPECT_FALSE(fs::exists(out / "other.hdr"));

  // Any element used with Shift and Ctrl turns the diagnostics of the running capture on again.
  EXPECT_EQ(dialog->Press(9010, kShiftCtrl), 1);
  dialog->Close();
  ASSERT_EQ(host->FindDialog(kMainCommand), nullptr);
  // With no dialog open, the capture's end produces no box.
  ASSERT_TRUE(CaptureEndsAs(plugin_driver::CaptureEnd::How::Unknown)) << "no report while the dialog is closed";

  size_t consoleAtBox = 0;
  size_t shownAtBox = 0;
  // Takes a snapshot of the console and of the shown files at the moment the report box appears.
  // This lets the test check what happened before the box.
  host->SetBoxHandler([&](const std::string& text, int32_t) {
    if (StartsWith(text, "HDR Panorama created.")) {
      consoleAtBox = host->Console().size();
      shownAtBox = host->ShownImageFiles().size();
    }
    return 1;
  });
  // Reopening delivers the waiting report. The reopened dialog also resets the output location to
  // the working folder, not the folder the capture used.
  dialog = OpenMainDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitForReport());
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "HDR Panorama created.\nStored at " + file.string());
  // The slow tile delays the capture but does not make it fail.
  EXPECT_TRUE(BoxesWithText(host->Boxes(), kPanoramaError).empty());
  const auto console = host->Console();
  ASSERT_TRUE(Contains(console, "th.successDownloaded")) << ::testing::PrintToString(console);
  EXPECT_EQ(console.back(), "th.successDownloaded");
  // th.successDownloaded is the last console line, and it is already there when the box opens.
  EXPECT_EQ(consoleAtBox, console.size()) << "the diagnostic comes before the box";
  EXPECT_EQ(shownAtBox, 1u) << "the file is shown before the box";
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  EXPECT_EQ(dialog->Text(kOutputLocation), (work / "user" / "OrvantaHdr").string());
  EXPECT_TRUE(StartsWith(ReadFile(file), "#?RADIANCE"));
  host->SetBoxHandler(nullptr);
}

TEST_F(MainDialogCaptureTest, UnloadingWaitsForARunningCapture) {
  // Tile (5, 2) answers only after 300 ms, so the capture is still running when Unload is called.
  imagery::Fault slow = imagery::TileFault(imagery::Fault::Kind::Slow, "test-uc/6x3", 5, 2);
  slow.delayMs = 300;
  service->AddFault(slow);

  const fs::path file = work / "out" / "unload.hdr";
  driver->Fill(kSmallUserContent, "unload", (work / "out").string());
  ASSERT_EQ(driver->PressCreate().answer, 1);
  // Unload takes the dialog with it, so the pointer must not be used after this point.
  dialog = nullptr;
  host->Unload();  // the command object goes; its worker must end first

  // One status-idle signal by the time Unload returns shows that the worker had already ended.
  EXPECT_EQ(host->StatusIdleCount(), 1);
  // The capture finished and saved its file even though the plug-in was unloaded.
  EXPECT_TRUE(StartsWith(ReadFile(file), "#?RADIANCE"));
  EXPECT_TRUE(BoxesWithText(host->Boxes(), kPanoramaError).empty());
}

// The report's calls in their order: the slider at 100, the file shown, the host's command run, the pointer
// set, the box, then the slider back at 0.
// A message that reaches the dialog while that box is open makes no second report.
TEST_F(MainDialogCaptureTest, ReportCallsComeInOrderAndAMessageDuringItsBoxReportsNothingMore) {
  // Filled by the handlers, which all run on the thread that pumps messages.
  std::vector<std::string> seen;  // on the GUI thread only
  // Takes a snapshot of the slider, the shown-file count, the run-command count and the pointer
  // count at one point of the report.
  const auto calls = [&](const char* at) {
    return std::string(at) + ": slider " + std::to_string(static_cast<int>(dialog->Float(kProgress))) + ", shown " +
           std::to_string(host->ShownImageFiles().size()) + ", ran " + std::to_string(host->RanCommands().size()) +
           ", pointers " + std::to_string(host->PointerKinds().size());
  };
  // The host's command of that id, as another part of the host would register it.
  static const GeCommandCallbacks kAfterCapture = {
      [](void* user, GeHostScene*) -> int32_t {
        (*static_cast<std::function<void()>*>(user))();
        return 1;
      },
      nullptr, [](void*) {}};
  std::function<void()> onCommand = [&] { seen.push_back(calls("command")); };
  // Registering a command under the after-capture id lets the test see when the report calls it,
  // relative to the other steps.
  ASSERT_EQ(host->Table()->register_command(kHostCommandAfterCapture, "after capture", 0, nullptr, "",
                                            &kAfterCapture, &onCommand),
            1);
  host->SetShowImageHandler([&](const std::string&) { seen.push_back(calls("shown")); });
  int reports = 0;
  host->SetBoxHandler([&](const std::string& text, int32_t) {
    // Ignores every box except the report.
    if (!StartsWith(text, "HDR Panorama created.")) return 1;
    seen.push_back(calls("box"));
    // Only the first report pumps a message while its box is open. A second report, if one came,
    // would not pump again.
    if (++reports == 1) {
      // The host goes on delivering messages while the box is open.
      host->PostCoreMessage(0, 0, 0);
      // The message is delivered, so the dialog does run while its box is open. It still must not
      // report again.
      EXPECT_GT(host->Pump(), 0);
    }
    return 1;
  });

  driver->Fill(kSmallUserContent, "small", (work / "out").string());
  // A plain press: diagnostics stay off during this capture.
  ASSERT_EQ(dialog->Press(kButtonCreate), 1);
  // The capture ends while no message reaches the dialog; a value dragged into the slider then stays until
  // the report sets 100.
  const auto limit = std::chrono::steady_clock::now() + HangGuard();
  while (host->StatusIdleCount() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(host->StatusIdleCount(), 1);
  // This value stays until the report sets the slider to 100. The snapshots in `seen` must show
  // 100.
  dialog->SetFloat(kProgress, 42.0);
  ASSERT_TRUE(WaitForReport());
  // Further messages after the report must not produce another one.
  for (int i = 0; i < 3; ++i) {
    host->PostCoreMessage(0, 0, 0);
    host->Pump();
  }
  host->SetBoxHandler(nullptr);
  host->SetShowImageHandler(nullptr);

  EXPECT_EQ(reports, 1);
  EXPECT_EQ(Reports().size(), 1u);
  // The file is shown first, then the command runs, then the pointer is set before the box. The
  // slider is at 100 throughout, and it goes back to 0 only after the box.
  EXPECT_EQ(seen, (std::vector<std::string>{"shown: slider 100, shown 1, ran 0, pointers 0",
                                            "command: slider 100, shown 1, ran 1, pointers 0",
                                            "box: slider 100, shown 1, ran 1, pointers 1"}));
  EXPECT_EQ(dialog->Float(kProgress), 0.0);
  ExpectProgressSettings(*dialog);
}

// --- host calls that fail ---

std::vector<std::string> BoxTexts(const std::vector<hh::BoxRecord>& boxes) {
  // The texts only, in box order, for comparing against a list.
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}

// The create action when a host call fails: no file object for the name test, a test file that does not
// close (the action goes on), a worker the host does not start. Afterwards no capture counts as running.
TEST_F(MainDialogTest, CreateWhenHostCallsFail) {
  const fs::path out = work / "out";
  const struct {
    const char* what;
    hh::HostCall call;
    std::string address;
    std::vector<std::string> console;
    std::vector<std::string> boxes;
    bool fileLeft;
  } cases[] = {
      {"no file object", hh::HostCall::FileNew, ExampleAddress(9518), {"File alloc error."}, {}, false},
      {"the test file does not close", hh::HostCall::FileClose, UnparsableAddress(60), {"File close error."},
       {kPanoramaError}, true},
      {"the worker does not start", hh::HostCall::ThreadStart, ExampleAddress(9518), {}, {kPanoramaError}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    host->ClearBoxes();
    host->ClearConsole();
    driver->Fill(c.address, "pano", out.string());
    // Only the next call of this kind fails. Later calls, such as those of the follow-up press,
    // succeed again.
    host->FailNext(c.call, 1);
    EXPECT_EQ(dialog->Press(kButtonCreate), 0);
    EXPECT_EQ(host->Console(), c.console);
    EXPECT_EQ(BoxTexts(host->Boxes()), c.boxes);
    EXPECT_EQ(FilesIn(out), c.fileLeft ? std::vector<std::string>{"pano.hdr"} : std::vector<std::string>{});

    host->ClearBoxes();
    // Too short an address. "Invalid url." rather than "There is already a download running."
    // shows that no capture was left counted as running.
    dialog->SetText(kEditUrl, "https://too.short");
    EXPECT_EQ(dialog->Press(kButtonCreate), 0);
    EXPECT_EQ(BoxTexts(host->Boxes()), std::vector<std::string>{"Invalid url."});
  }
}

// The sky rig when the host refuses the shader's picture: 0, nothing announced, the diagnostic only with
// Shift and Ctrl.
TEST_F(MainDialogTest, SkyRigWhenTheHostRefusesThePicture) {
  // The diagnostic qualifier goes first, then the plain one, each with a fresh document.
  for (int32_t qualifier : {kShiftCtrl, 0}) {
    SCOPED_TRACE("qualifier " + std::to_string(qualifier));
    host->ResetDocument();
    host->ClearConsole();
    const size_t mark = host->SceneEvents().size();
    // The host refuses the shader parameter. The merge has already happened, but no message,
    // update or redraw event follows.
    host->FailNext(hh::HostCall::NodeParameter, 1);
    EXPECT_EQ(dialog->Press(kButtonSkyRig, qualifier), 0);
    EXPECT_EQ(host->Console(), qualifier == kShiftCtrl ? std::vector<std::string>{"Error settingbitmap"}
                                                       : std::vector<std::string>{});
    std::vector<std::string> events;
    for (const auto& e : EventsSince(*host, mark)) events.push_back(e.what);
    EXPECT_EQ(events, std::vector<std::string>{"merge"});
  }
  // As with the other sky rig failures, no box is shown.
  EXPECT_TRUE(host->Boxes().empty());
}

}  // namespace
}  // namespace orvanta_test
