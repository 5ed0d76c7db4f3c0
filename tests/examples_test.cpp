// The example browser through the real module in the headless host: its layout, category switching, the
// hand-over of a picked example to the main dialog, its own diagnostics switch, and the start-up of both
// commands. Ends with the user's whole way from the browser to a finished HDR file and the sky rig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../source/service_hosts.h"
#include "dialog_support.h"
#include "host_imaging.h"
#include "plugin_fixture.h"

namespace orvanta_test {
namespace {

using namespace std::chrono_literals;

// The browser's ids as this test sees them: the "More examples" Help item, the three layout
// groups, the four category menu items, the separator group, the id that every caption label
// shares, and the gui type that every thumbnail button carries.
constexpr int32_t kMoreExamples = 9102;
constexpr int32_t kGroupExamples = 9103;
constexpr int32_t kGroupThumbnails = 9104;
constexpr int32_t kUnderwater = 9106;
constexpr int32_t kNature = 9107;
constexpr int32_t kArchitecture = 9108;
constexpr int32_t kInside = 9109;
constexpr int32_t kGroupRow = 1001;
constexpr int32_t kCaption = 2001;
constexpr int32_t kImageButton = 1000479;

struct Example {
  // Both the button's id in the grid and the id that Press and ClickExample take; the table uses
  // 9502 to 9525 without gaps, so 9501 and 9526 serve elsewhere as ids that the browser does not
  // know.
  int32_t id;
  // One of the four category ids; the table gives each category exactly six entries, which
  // ExpectGrid asserts.
  int32_t category;
  const char* caption;    // the browser's caption and tooltip
  const char* file;       // thumbnail in res/hdr
  const char* mainTitle;  // what the main dialog's name field receives
  const char* pano;       // the panorama id (or the start of a user-content id) inside the address
};

// Entries are in category order, and within a category in the order the grid must show them, taken
// in left/right pairs. mainTitle differs from caption only for 9502, 9515, 9522 and 9523, which is
// why the hand-over test compares with mainTitle.
const Example kExamples[24] = {
    {9502, kUnderwater, "Ocean Humpback Whales", "Ocean Humpback Whales.jpg", "Ocean Humpback Whale",
     "2F9oyDH7G4QAAAQo8BVSfQ"},
    {9503, kUnderwater, "Wilson-Island", "Wilson-Island.jpg", "Wilson-Island", "TNE1NPAnEUNYhGk9kFWyJw"},
    {9504, kUnderwater, "Great Barrier Reef", "Great_Barrier_Reef.jpg", "Great Barrier Reef",
     "Q0jgJt0l04i7KJyR4xJkKg"},
    {9505, kUnderwater, "Heron Island", "Heron-Island.jpg", "Heron Island", "CWskcsTEZBNXaD8gG-zATA"},
    {9506, kUnderwater, "Cheeky Rocks", "Cheeky Rocks.jpg", "Cheeky Rocks", "uCLLVGXNnIIAAAQo8B6gTA"},
    {9507, kUnderwater, "Aquarius Reef", "Aquarius Reef.jpg", "Aquarius Reef", "MsYwoi2mM9QAAAQYn9Gl5w"},
    {9508, kNature, "Colorado River", "Colorado_River.jpg", "Colorado River", "t5PmvtZXbss2Tx0YDJNEBw"},
    {9509, kNature, "Parco delle Orobie Bergamasche", "Parco delle Orobie Bergamasche.jpg",
     "Parco delle Orobie Bergamasche", "Uw-lGXkFSERlO3_h7UWtpg"},
    {9510, kNature, "Dune45", "Dune45_02.jpg", "Dune45", "-UfFCI4Zibb0%2F"},
    {9511, kNature, "Jasper", "Jasper.jpg", "Jasper", "-PLkbGYmNgbE%2F"},
    {9512, kNature, "Yosemity", "Yosemity_02.jpg", "Yosemity", "-iMxdUXusGwY%2F"},
    {9513, kNature, "Sossusvlei", "Sossusvlei.jpg", "Sossusvlei", "-GlP84_n_tr0%2F"},
    {9514, kArchitecture, "Amsterdam Arena", "AmsterdamArena.jpg", "Amsterdam Arena", "IucFs2ZjSTM70FtZbkx5ig"},
    {9515, kArchitecture, "Ferrari Vineyards", "Ferrari_Vineyards.jpg", "Ferrari Vineyard",
     "viFr5VqhwQAAAAQqh8k5gw"},
    {9516, kArchitecture, "The White House", "The_White_House.jpg", "The White House", "5asA3Wpe9T46TYSIcJB7TQ"},
    {9517, kArchitecture, "Art Museum", "Art_Museum.jpg", "Art Museum", "YJzfS8912EA9j-IV9nt7zA"},
    {9518, kArchitecture, "Versailles", "Versailles.jpg", "Versailles", "17LYVJMPu3wMRFiCW8pdGA"},
    {9519, kArchitecture, "Dayamen Street", "Dayamen_Street.jpg", "Dayamen Street", "o51L6PGINmoAAAAGOzOdpw"},
    {9520, kInside, "Airbus A380", "Airbus_A380.jpg", "Airbus A380", "D8Exd_XJqRoAAAQIt3wdRA"},
    {9521, kInside, "Scott's Hut", "Scott's_Hut.jpg", "Scott's Hut", "AOKvnQlZrFv4HDLbQd8sHQ"},
    {9522, kInside, "Hadron_Collider_CERN", "Hadron_Collider_CERN.jpg", "Hadron Collider CERN",
     "RkRJTNK1pB8AAAQJODm7NQ"},
    {9523, kInside, "BatmanCave 2", "BatmanCave2.jpg", "Batman Cave 2", "naqv6bz8A1QAAAQvOrBWsw"},
    {9524, kInside, "Savage Cave Mythbusters", "Savage_Cave_mythbusters.jpg", "Savage Cave Mythbusters",
     "Rf0b4F_6VyMAAAAGOvFc2w"},
    {9525, kInside, "HMS Ocelot", "HMS_Ocelot.jpg", "HMS Ocelot", "D03HgqkhWFIAAAQJOMnFiA"},
};

// Keeps table order and points into the static table, so the pointers stay valid for the whole
// run; an unknown category gives an empty vector.
std::vector<const Example*> ExamplesOf(int32_t category) {
  std::vector<const Example*> out;
  for (const auto& e : kExamples)
    if (e.category == category) out.push_back(&e);
  return out;
}

// Depth-first, the node itself before its children, and the first match wins; kind and id must
// both match, because captions share one id and groups and buttons are told apart by kind.
const hh::LayoutNode* FindNode(const hh::LayoutNode& node, const std::string& kind, int32_t id) {
  if (node.kind == kind && node.id == id) return &node;
  for (const auto& child : node.children)
    if (const hh::LayoutNode* found = FindNode(child, kind, id)) return found;
  return nullptr;
}

// Collects only the "custom" children of the thumbnail grid, in layout order, so the captions
// between them are skipped; with no grid it returns an empty list, and the comparison fails
// instead of crashing.
std::vector<int32_t> ButtonIds(const hh::DialogView& view) {
  std::vector<int32_t> ids;
  const hh::LayoutNode* grid = FindNode(view.Layout(), "group", kGroupThumbnails);
  if (grid == nullptr) return ids;
  for (const auto& child : grid->children)
    if (child.kind == "custom") ids.push_back(child.id);
  return ids;
}

// The expected ButtonIds of a category: each pair puts its two buttons before its two captions, so
// the button ids in layout order are the category's ids in table order.
std::vector<int32_t> IdsOf(int32_t category) {
  std::vector<int32_t> ids;
  for (const Example* e : ExamplesOf(category)) ids.push_back(e->id);
  return ids;
}

// Brackets every line so that empty lines and line boundaries show in failure output, e.g. {"a",
// ""} becomes "[a][]".
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l + "]";
  return out;
}

// The same bracketing for the texts of the host's message boxes.
std::string BoxTexts(const std::vector<hh::BoxRecord>& boxes) {
  std::string out;
  for (const auto& b : boxes) out += "[" + b.text + "]";
  return out;
}

// Flattens menus into lines, each title followed by its items indented as "  <id> <text>", e.g. "
// 9107 Nature", so that a test can compare whole menu bars before and after an action.
std::vector<std::string> MenuTexts(const hh::DialogView& view) {
  std::vector<std::string> out;
  for (const auto& menu : view.Menus()) {
    out.push_back(menu.title);
    for (const auto& [id, text] : menu.items) out.push_back("  " + std::to_string(id) + " " + text);
  }
  return out;
}

// The inherited fixture loads and starts the module before each test (ExampleStartTest turns that
// off), so the browser tests can open windows at once.
class ExampleBrowserTest : public PluginTest {
 protected:
  // Runs the browser's command and returns the window that the host then holds under that
  // command's id, or nullptr when none opened.
  hh::DialogView* OpenBrowser() {
    host->RunCommand(kExamplesCommand);
    return host->FindDialog(kExamplesCommand);
  }

  // The folder of the module actually loaded; for a copied plugin folder it is the copy, so the
  // expected thumbnail paths follow the copy.
  fs::path PluginFolder() const { return fs::path(host->ModulePath()).parent_path(); }

  // The grid must hold exactly the twelve elements of the category: per pair of examples two buttons,
  // then their two captions.
  void ExpectGrid(const hh::DialogView& view, int32_t category) {
    const hh::LayoutNode* grid = FindNode(view.Layout(), "group", kGroupThumbnails);
    ASSERT_NE(grid, nullptr);
    const std::vector<const Example*> examples = ExamplesOf(category);
    ASSERT_EQ(examples.size(), 6u);
    ASSERT_EQ(grid->children.size(), 12u) << view.LayoutText();
    // Pair p occupies children 4p to 4p+3; e.g. pair 1 is children 4 and 5 (the buttons of
    // examples 2 and 3) followed by children 6 and 7 (their captions).
    for (size_t pair = 0; pair < 3; ++pair) {
      const Example* left = examples[2 * pair];
      const Example* right = examples[2 * pair + 1];
      const hh::LayoutNode* row = &grid->children[4 * pair];
      ExpectButton(row[0], *left);
      ExpectButton(row[1], *right);
      ExpectCaption(row[2], *left);
      ExpectCaption(row[3], *right);
    }
  }

  // Every thumbnail button has the same shape; only its id, its tooltip and its picture change
  // with the example.
  void ExpectButton(const hh::LayoutNode& node, const Example& e) {
    SCOPED_TRACE("button of " + std::to_string(e.id));
    EXPECT_EQ(node.kind, "custom");
    EXPECT_EQ(node.id, e.id);
    EXPECT_EQ(node.guiType, kImageButton);
    EXPECT_EQ(node.text, "");
    EXPECT_EQ(node.flags, 9);
    EXPECT_EQ(node.width, 32);
    EXPECT_EQ(node.height, 16);
    // Order matters: the button setting must come first and the tooltip second, and the tooltip
    // repeats the browser caption.
    ASSERT_EQ(node.settings.size(), 2u);
    EXPECT_EQ(node.settings[0].first, kKeyButton);
    EXPECT_EQ(node.settings[0].second, "true");
    EXPECT_EQ(node.settings[1].first, kKeyTooltip);
    EXPECT_EQ(node.settings[1].second, e.caption);
    // Compared as a full string, so the picture path must be built from the loaded module's own
    // folder, with res/hdr beneath it.
    EXPECT_EQ(node.image, (PluginFolder() / "res" / "hdr" / e.file).string());
  }

  // Captions all share kCaption as their id, so a caption is identified only by its position after
  // the pair's buttons and by its text.
  void ExpectCaption(const hh::LayoutNode& node, const Example& e) {
    SCOPED_TRACE("caption of " + std::to_string(e.id));
    EXPECT_EQ(node.kind, "label");
    EXPECT_EQ(node.id, kCaption);
    EXPECT_EQ(node.text, e.caption);
    EXPECT_EQ(node.flags, 0);
    EXPECT_EQ(node.width, 200);
    EXPECT_EQ(node.height, 0);
  }
};

// Opening the browser with no press at all must already show the Inside category.
TEST_F(ExampleBrowserTest, OpensWithMenusGroupsAndTheInsideCategory) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->Title(), "Orvanta Examples");

  const std::vector<hh::MenuNode>& menus = browser->Menus();
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].title, "Examples");
  // Menu order is Nature, Underwater, Architecture, Inside, which matches neither the numeric id
  // order nor the table order, so both the pairs and their order are compared.
  const std::vector<std::pair<int32_t, std::string>> categories = {
      {kNature, "Nature"}, {kUnderwater, "Underwater"}, {kArchitecture, "Architecture"}, {kInside, "Inside"}};
  EXPECT_EQ(menus[0].items, categories);
  EXPECT_EQ(menus[1].title, "Help");
  const std::vector<std::pair<int32_t, std::string>> help = {{kMoreExamples, "More examples"}};
  EXPECT_EQ(menus[1].items, help);

  // The outer group holds the grid and then the separator group with its rule.
  const hh::LayoutNode* outer = FindNode(browser->Layout(), "group", kGroupExamples);
  ASSERT_NE(outer, nullptr) << browser->LayoutText();
  EXPECT_EQ(outer->text, "Examples");
  EXPECT_EQ(outer->flags, 56);
  EXPECT_EQ(outer->columns, 1);
  ASSERT_EQ(outer->children.size(), 2u) << browser->LayoutText();
  // The grid must be the first child of the outer group; the separator follows it, and a rebuild
  // must not reorder them.
  const hh::LayoutNode& grid = outer->children[0];
  EXPECT_EQ(grid.kind, "group");
  EXPECT_EQ(grid.id, kGroupThumbnails);
  EXPECT_EQ(grid.text, "thumpnails");
  EXPECT_EQ(grid.flags, 8);
  EXPECT_EQ(grid.columns, 2);
  const hh::LayoutNode& separator = outer->children[1];
  EXPECT_EQ(separator.kind, "group");
  EXPECT_EQ(separator.id, kGroupRow);
  EXPECT_EQ(separator.text, "Seperator");
  EXPECT_EQ(separator.flags, 56);
  ASSERT_EQ(separator.children.size(), 1u);
  EXPECT_EQ(separator.children[0].kind, "rule");
  EXPECT_EQ(separator.children[0].width, 80);
  EXPECT_EQ(separator.children[0].flags, 56);

  // Inside is checked with no category press, which proves that it is the starting category.
  ExpectGrid(*browser, kInside);
}

TEST_F(ExampleBrowserTest, EachCategoryFillsTheGridWithItsSixExamples) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  const std::vector<std::string> menus = MenuTexts(*browser);
  // Inside twice: choosing the category already shown clears and rebuilds the same twelve elements.
  for (int32_t category : {kUnderwater, kNature, kArchitecture, kInside, kInside, kUnderwater}) {
    SCOPED_TRACE("category " + std::to_string(category));
    browser->Press(category);
    // A category press must rebuild the grid inside the same window object, not close the window
    // and open a new one.
    ASSERT_EQ(host->FindDialog(kExamplesCommand), browser);
    EXPECT_EQ(ButtonIds(*browser), IdsOf(category));
    ExpectGrid(*browser, category);
    EXPECT_EQ(browser->Title(), "Orvanta Examples");
    // Menus are captured once before the loop, so every rebuild must leave the menu bar exactly as
    // it opened.
    EXPECT_EQ(MenuTexts(*browser), menus);
    EXPECT_NE(FindNode(browser->Layout(), "group", kGroupRow), nullptr);
  }
  EXPECT_TRUE(host->Boxes().empty());
}

// The chosen category is not kept across a close: a reopened browser starts on Inside even after
// Underwater was shown.
TEST_F(ExampleBrowserTest, ReopeningShowsInsideAgain) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  browser->Press(kUnderwater);
  ASSERT_EQ(ButtonIds(*browser), IdsOf(kUnderwater));
  browser->Close();
  ASSERT_EQ(host->FindDialog(kExamplesCommand), nullptr);

  browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(ButtonIds(*browser), IdsOf(kInside));
}

TEST_F(ExampleBrowserTest, OtherIdsDoNothing) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  const std::string before = browser->LayoutText();
  host->ClearConsole();
  // None of these is a category, a thumbnail or "More examples": the outer and grid group ids, the
  // separator and caption ids, the neighbours of the known ranges and the main command's id. They
  // are pressed with kShiftCtrl, so that even the diagnostic lines must stay silent.
  for (int32_t id : {0, 1001, 2001, 9101, 9103, 9104, 9105, 9110, 9501, 9526, kMainCommand}) {
    SCOPED_TRACE("id " + std::to_string(id));
    browser->Press(id, kShiftCtrl);
    ASSERT_EQ(host->FindDialog(kExamplesCommand), browser);
    EXPECT_EQ(browser->LayoutText(), before);
  }
  EXPECT_TRUE(host->Boxes().empty()) << BoxTexts(host->Boxes());
  EXPECT_TRUE(host->Console().empty()) << Joined(host->Console());
  // Beyond the unchanged layout, no box, no console line and no pumped message may result from an
  // unknown id.
  EXPECT_EQ(host->Pump(), 0);
}

// Exactly one box with a CRLF between the sentence and the blog address, style 0, and the browser
// stays open afterwards.
TEST_F(ExampleBrowserTest, MoreExamplesShowsTheBlog) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  browser->Press(kMoreExamples);
  const std::vector<hh::BoxRecord> boxes = host->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("For more examples, please see our Blog at:\r\n") + orvanta::kMakerBlog);
  EXPECT_EQ(boxes[0].style, 0);
  EXPECT_EQ(host->FindDialog(kExamplesCommand), browser);
}

// Existence only; EveryShippedPictureDecodes checks that the pictures actually decode.
TEST_F(ExampleBrowserTest, EveryThumbnailIsShippedInResHdr) {
  for (const Example& e : kExamples) {
    const fs::path picture = PluginFolder() / "res" / "hdr" / e.file;
    EXPECT_TRUE(fs::is_regular_file(picture)) << e.id << ": " << picture;
  }
}

// A click posts the example to the main dialog through the host's queue and closes the browser; the main
// dialog fills the address and its own title (which for four ids differs from the caption).
TEST_F(ExampleBrowserTest, AClickFillsTheMainDialogAndClosesTheBrowser) {
  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  for (const Example& e : kExamples) {
    SCOPED_TRACE("example " + std::to_string(e.id) + " " + e.caption);
    // Both fields are seeded with "left over" so that a hand-over which skips a field, or an early
    // update, shows as a mismatch.
    main->SetText(kEditUrl, "left over");
    main->SetText(kEditName, "left over");
    ASSERT_NE(driver->OpenExampleBrowser(), nullptr);
    ASSERT_TRUE(driver->ClickExample(e.id));  // its category, then its thumbnail
    EXPECT_EQ(host->FindDialog(kExamplesCommand), nullptr);
    // Posted, not sent: nothing changes before the queue is pumped.
    EXPECT_EQ(main->Text(kEditName), "left over");
    ASSERT_TRUE(driver->WaitForHandOver(HangGuard()));
    EXPECT_EQ(main->Text(kEditName), e.mainTitle);
    const std::string address = main->Text(kEditUrl);
    const bool webMap = address.rfind(std::string("https://") + orvanta::kWebMapHost + "/", 0) == 0 ||
                        address.rfind(std::string("https://") + orvanta::kWebMapHostDutch + "/", 0) == 0;
    EXPECT_TRUE(webMap) << address;
    // The "!1s" prefix ties the id to its place in the address, so a panorama id that merely
    // appears elsewhere does not pass.
    EXPECT_NE(address.find(std::string("!1s") + e.pano), std::string::npos) << address;
  }
  EXPECT_TRUE(host->Boxes().empty());
}

// The browser is opened alone, so the click's message finds no main dialog to fill.
TEST_F(ExampleBrowserTest, AClickWhileTheMainDialogIsClosedIsLost) {
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  browser->Press(9521);
  EXPECT_EQ(host->FindDialog(kExamplesCommand), nullptr);
  // The queue is drained before the main dialog exists, so the posted example is dropped here and
  // is not replayed when the dialog opens later.
  host->Pump();

  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  host->Pump();
  EXPECT_EQ(main->Text(kEditUrl), "");
  EXPECT_EQ(main->Text(kEditName), "");
  EXPECT_TRUE(host->Boxes().empty());
}

// The browser's switch holds for one action; it is not the main dialog's `debug`, and that one does not
// turn the browser's lines on.
TEST_F(ExampleBrowserTest, DiagnosticsHoldForOneActionOfTheBrowser) {
  struct Case {
    int32_t id;
    int32_t qualifier;
    const char* line;  // null: nothing printed
  };
  // Only kShiftCtrl prints; qualifiers 0, 1, 2 and 7 print nothing. Category presses print
  // "Panoramas example selected: <id>", thumbnail presses print "Example chossen: <id>".
  const Case cases[] = {
      {kUnderwater, kShiftCtrl, "Panoramas example selected: 9106"},
      {kInside, kShiftCtrl, "Panoramas example selected: 9109"},
      {kNature, 0, nullptr},
      {kNature, 1, nullptr},
      {kNature, 2, nullptr},
      {kNature, 7, nullptr},
      {9521, kShiftCtrl, "Example chossen: 9521"},
      {9502, kShiftCtrl, "Example chossen: 9502"},
      {9521, 0, nullptr},
      {9525, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " qualifier " + std::to_string(c.qualifier));
    // A thumbnail press closes the browser, so each case reopens it when the previous case has
    // closed it.
    hh::DialogView* browser = host->FindDialog(kExamplesCommand);
    if (browser == nullptr) browser = OpenBrowser();
    ASSERT_NE(browser, nullptr);
    host->ClearConsole();
    browser->Press(c.id, c.qualifier);
    const std::vector<std::string> lines = host->Console();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << Joined(lines);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    // Drains the hand-over of a thumbnail click, so that it cannot reach a later case; no main
    // dialog is open here, so it goes nowhere.
    host->Pump();
  }
}

TEST_F(ExampleBrowserTest, MainDialogDiagnosticsDoNotReachTheBrowser) {
  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  host->ClearConsole();
  // The main dialog's switch does print its own line when the browser is opened with Shift+Ctrl;
  // the plain click below must then print nothing.
  ASSERT_NE(driver->OpenExampleBrowser(kShiftCtrl), nullptr);
  EXPECT_TRUE(Contains(host->Console(), "Start Examples dialog."));

  host->ClearConsole();
  ASSERT_TRUE(driver->ClickExample(9518));  // "Architecture", then "Versailles"
  ASSERT_TRUE(driver->WaitForHandOver(HangGuard()));
  EXPECT_EQ(main->Text(kEditName), "Versailles");
  EXPECT_TRUE(host->Console().empty()) << Joined(host->Console());
}

TEST_F(ExampleBrowserTest, StartRegistersBothCommandsAndAnnouncesThemInOrder) {
  const std::vector<hh::CommandRecord> commands = host->Commands();
  ASSERT_EQ(commands.size(), 2u);
  struct Expected {
    int32_t id;
    const char* name;
    int32_t info;
  };
  // The two commands differ in their info value; each command's help text equals its name.
  const Expected expected[] = {{kMainCommand, "Orvanta", 0}, {kExamplesCommand, "Orvanta Examples", 0x20000000}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(commands[i].id, expected[i].id);
    EXPECT_EQ(commands[i].name, expected[i].name);
    EXPECT_EQ(commands[i].info, expected[i].info);
    EXPECT_EQ(commands[i].help, expected[i].name);
    EXPECT_TRUE(commands[i].hasIcon);
  }
  const std::vector<std::string> expectedConsole = {"Orvanta initialized.", "Orvanta Examples initialized."};
  EXPECT_EQ(host->Console(), expectedConsole);
}

// Clearing loadAndStart in the constructor takes effect before the fixture's SetUp, so each test
// loads the module itself and can inject a failure between Load and Start.
class ExampleStartTest : public ExampleBrowserTest {
 protected:
  ExampleStartTest() { loadAndStart = false; }

  // The start fails after the main command registered: its line, the browser's failure line, and only the
  // main command is known to the host.
  void ExpectStartFailsAfterTheMainCommand() {
    EXPECT_EQ(host->Start(), 0);
    const std::vector<std::string> expectedConsole = {"Orvanta initialized.", "Error initializing Orvanta Examples"};
    EXPECT_EQ(host->Console(), expectedConsole);
    const std::vector<hh::CommandRecord> commands = host->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, kMainCommand);
  }
};

// The browser is registered second, so refusing it leaves the main command's success line and its
// registration in place.
TEST_F(ExampleStartTest, ARefusedRegistrationFailsTheStartAfterTheMainCommand) {
  std::string error;
  ASSERT_TRUE(host->Load(ORVANTA_PLUGIN_DIR, error)) << error;
  host->RefuseRegistration(kExamplesCommand);
  ExpectStartFailsAfterTheMainCommand();
}

// The start stops at the first failure: the browser is never registered and no success line is
// printed.
TEST_F(ExampleStartTest, ARefusedMainCommandLeavesTheBrowserUnregistered) {
  std::string error;
  ASSERT_TRUE(host->Load(ORVANTA_PLUGIN_DIR, error)) << error;
  host->RefuseRegistration(kMainCommand);
  EXPECT_EQ(host->Start(), 0);
  const std::vector<std::string> expectedConsole = {"Error initializing Orvanta"};
  EXPECT_EQ(host->Console(), expectedConsole);
  EXPECT_TRUE(host->Commands().empty());
}

class ExampleCaptureTest : public CaptureTest {
 protected:
  // Needs an exact match of a whole box text; a box that only contains the report does not count.
  bool Reported(const std::string& report) const {
    for (const auto& box : host->Boxes())
      if (box.text == report) return true;
    return false;
  }
};

// The user's way: main dialog, "Example Browser", "Architecture", "Versailles", "CREATE HDR FILE", the
// report, then "Add HDR Sky Rig".
TEST_F(ExampleCaptureTest, PickVersaillesCaptureItAndAddTheSkyRig) {
  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(driver->OpenExampleBrowser(), nullptr);
  ASSERT_TRUE(driver->ClickExample(9518));  // "Architecture", then "Versailles"
  ASSERT_EQ(host->FindDialog(kExamplesCommand), nullptr);
  ASSERT_TRUE(driver->WaitForHandOver(HangGuard()));
  EXPECT_EQ(main->Text(kEditName), "Versailles");
  // The hand-over writes the complete address: coordinates, view and heading, the panorama id
  // after "!1s" and the size fields.
  EXPECT_EQ(main->Text(kEditUrl),
            std::string("https://") + orvanta::kWebMapHost +
                "/maps/@48.8045405,2.1201304,3a,75y,28.59h,92.64t/data=!3m6!1e1!3m4!1s17LYVJMPu3wMRFiCW8pdGA!2e0"
                "!7i13312!8i6656");

  const std::string folder = main->Text(kOutputLocation);
  // With nothing chosen, the output folder is the OrvantaHdr folder beneath the host's user folder
  // inside the test's work area.
  EXPECT_EQ(fs::path(folder), work / "user" / "OrvantaHdr");
  const std::string file = folder + "/Versailles.hdr";
  // An answer of 1 only means that the press was handled; the capture runs on afterwards, so the
  // result is awaited through WaitForReport.
  ASSERT_EQ(driver->PressCreate().answer, 1);

  ASSERT_TRUE(WaitForReport()) << BoxTexts(host->Boxes());
  EXPECT_TRUE(Reported("HDR Panorama created.\nStored at " + file)) << BoxTexts(host->Boxes());
  const std::vector<hh::BoxRecord> boxes = host->Boxes();
  // Exactly one box: the success report and no warning or error besides it.
  ASSERT_EQ(boxes.size(), 1u) << BoxTexts(boxes);
  EXPECT_EQ(boxes[0].style, 48);
  ASSERT_TRUE(fs::is_regular_file(file));
  std::ifstream in(file, std::ios::binary);
  std::string magic(2, '\0');
  in.read(magic.data(), 2);
  // "#?" is how a Radiance HDR file begins, so this checks the format and not only that some file
  // exists.
  EXPECT_EQ(magic, "#?");
  // After a capture the address is cleared but the name is kept, so the sky rig can still find the
  // file.
  EXPECT_EQ(main->Text(kEditUrl), "");
  EXPECT_EQ(main->Text(kEditName), "Versailles");
  bool versaillesTiles = false;
  for (const auto& request : service->Requests())
    versaillesTiles = versaillesTiles || request.target.find("panoid=17LYVJMPu3wMRFiCW8pdGA&") != std::string::npos;
  EXPECT_TRUE(versaillesTiles);

  // The sky rig must put an "OV_HDRI" object into the document that names the captured file.
  EXPECT_EQ(main->Press(kButtonSkyRig), 1);
  const std::string document = host->DocumentJson();
  EXPECT_NE(document.find("\"OV_HDRI\""), std::string::npos) << document;
  EXPECT_NE(document.find("Versailles.hdr"), std::string::npos) << document;
}

// While a capture runs, the browser's Shift+Ctrl actions print their own lines only: the worker, which reads
// the main dialog's switch at every line, stays quiet.
TEST_F(ExampleCaptureTest, BrowserDiagnosticsDuringACaptureLeaveTheWorkerQuiet) {
  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(driver->OpenExampleBrowser(), nullptr);
  ASSERT_TRUE(driver->ClickExample(9520));
  ASSERT_TRUE(driver->WaitForHandOver(HangGuard()));
  EXPECT_EQ(main->Text(kEditName), "Airbus A380");

  host->ClearConsole();
  // The console is cleared before the capture starts, so any worker line would show up in the
  // final comparison.
  ASSERT_EQ(driver->PressCreate().answer, 1);
  host->RunCommand(kExamplesCommand);
  hh::DialogView* browser = host->FindDialog(kExamplesCommand);
  ASSERT_NE(browser, nullptr);
  browser->Press(kNature, kShiftCtrl);
  browser->Press(kUnderwater, kShiftCtrl);

  const std::string file = main->Text(kOutputLocation) + "/Airbus A380.hdr";
  ASSERT_TRUE(WaitForReport()) << BoxTexts(host->Boxes()) << Joined(host->Console());
  EXPECT_TRUE(Reported("HDR Panorama created.\nStored at " + file)) << BoxTexts(host->Boxes());
  const std::vector<std::string> expected = {"Panoramas example selected: 9107", "Panoramas example selected: 9106"};
  // Only the two browser lines, in press order: the main dialog's switch was never turned on, so
  // the worker prints nothing.
  EXPECT_EQ(host->Console(), expected);
}

// Every group as begun: no rows, no group flags, no initial size and no border. A category choice changes
// only the grid's content, and refreshes the grid (and no other group) once.
TEST_F(ExampleBrowserTest, GroupsHaveNoRowsFlagsSizeOrBorder) {
  struct Group {
    int32_t id;
    const char* title;
    int32_t flags;
    int32_t columns;
  };
  const Group groups[] = {
      {kGroupExamples, "Examples", 56, 1}, {kGroupThumbnails, "thumpnails", 8, 2}, {kGroupRow, "Seperator", 56, 1}};
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  int32_t choices = 0;
  // Choice 0 checks the browser as it opened, without a press; Nature is chosen twice so that a
  // repeated choice must refresh the grid again.
  for (int32_t choice : {0, kNature, kNature, kInside}) {
    SCOPED_TRACE("category choice " + std::to_string(choice));
    if (choice != 0) {
      browser->Press(choice);
      ++choices;
    }
    int count = 0;
    // Counted over the whole layout, so a rebuild that nested or duplicated a group would show up
    // as a count other than three.
    VisitLayout(browser->Layout(), [&](const hh::LayoutNode& node) { count += node.kind == "group" ? 1 : 0; });
    EXPECT_EQ(count, 3) << browser->LayoutText();
    for (const Group& g : groups) {
      SCOPED_TRACE("group " + std::to_string(g.id));
      const hh::LayoutNode* node = FindNode(browser->Layout(), "group", g.id);
      ASSERT_NE(node, nullptr) << browser->LayoutText();
      EXPECT_EQ(node->text, g.title);
      EXPECT_EQ(node->flags, g.flags);
      EXPECT_EQ(node->columns, g.columns);
      EXPECT_EQ(node->rows, 0);
      EXPECT_EQ(node->groupFlags, 0);
      EXPECT_EQ(node->width, 0);
      EXPECT_EQ(node->height, 0);
      EXPECT_THAT(node->border, ::testing::ElementsAre(0, 0, 0, 0));
      // The grid's refresh count must equal the number of category presses so far, while the other
      // groups never refresh.
      EXPECT_EQ(node->refreshes, g.id == kGroupThumbnails ? choices : 0);
    }
  }
}

// The browser answers every action as handled: the box, a category, a thumbnail, an id it does not know.
TEST_F(ExampleBrowserTest, EveryActionIsAnsweredAsHandled) {
  for (int32_t qualifier : {0, kShiftCtrl}) {
    // Covers the box, every category, the first and last thumbnail, and unknown ids; thumbnails
    // close the browser, so the loop reopens it and pumps each hand-over away.
    for (int32_t id : {kMoreExamples, kUnderwater, kNature, kArchitecture, kInside, 9502, 9525, 0, 9105, 9110, 9526}) {
      SCOPED_TRACE("id " + std::to_string(id) + " qualifier " + std::to_string(qualifier));
      hh::DialogView* browser = host->FindDialog(kExamplesCommand);
      if (browser == nullptr) browser = OpenBrowser();
      ASSERT_NE(browser, nullptr);
      EXPECT_EQ(browser->Press(id, qualifier), 1);
      host->Pump();
    }
  }
}

// The shipped pictures decode with the host's own loaders, not merely exist: every thumbnail, and the
// image the sky rig points at.
TEST_F(ExampleBrowserTest, EveryShippedPictureDecodes) {
  for (const Example& e : kExamples) {
    hostimg::Bitmap picture;
    std::string error;
    EXPECT_TRUE(hostimg::LoadImageFile((PluginFolder() / "res" / "hdr" / e.file).string(), picture, error))
        << e.id << ": " << error;
  }
  std::string error;
  // Decoding the HDR file that the sky rig points at into a preview PNG shows that the shipped
  // file is readable by the host.
  EXPECT_TRUE(hostimg::WritePreviewPng((PluginFolder() / "res" / "Versailles.hdr").string(),
                                       (work / "out" / "Versailles.png").string(), 64, error))
      << error;
}


// Running either command opens its window under the command's id and sub-id 0, where and as large as the
// host decides; a saved host layout that holds either window opens it the same way: the browser with
// "Inside", the main dialog proposing the working folder.
TEST_F(ExampleBrowserTest, RunningOrRestoringOpensEitherWindow) {
  // Running closes each window after its checks, but restoring leaves both open, so the checks
  // after the loop see the restored windows.
  for (const bool restore : {false, true}) {
    for (int32_t command : {kExamplesCommand, kMainCommand}) {
      SCOPED_TRACE(std::string(restore ? "restoring" : "running") + " command " + std::to_string(command));
      ASSERT_TRUE(restore ? host->RestoreLayout(command) : host->RunCommand(command));
      hh::DialogView* view = host->FindDialog(command);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->SubId(), 0);
      if (restore) continue;
      const hh::WindowPlacement at = view->Placement();
      // Placement is only checked for the run case; the restore case returns early via the
      // continue above.
      EXPECT_EQ(std::vector<int32_t>({at.x, at.y, at.width, at.height}), std::vector<int32_t>({-1, -1, 0, 0}));
      view->Close();
    }
  }
  // These are the windows opened by restoring, the last pass of the loop.
  hh::DialogView* browser = host->FindDialog(kExamplesCommand);
  EXPECT_EQ(browser->Title(), "Orvanta Examples");
  ExpectGrid(*browser, kInside);
  hh::DialogView* main = host->FindDialog(kMainCommand);
  EXPECT_EQ(main->Title(), "Orvanta");
  EXPECT_EQ(fs::path(main->Text(kOutputLocation)), work / "user" / "OrvantaHdr");
  EXPECT_TRUE(host->Boxes().empty());
}

// The browser's own object cannot be allocated (the main command's is the first allocation): the start
// fails after the main command registered.
TEST_F(ExampleStartTest, AFailedAllocationOfTheBrowserFailsTheStartAfterTheMainCommand) {
  std::string error;
  ASSERT_TRUE(host->Load(ORVANTA_PLUGIN_DIR, error)) << error;
  // FailAllocation(2) makes only the second allocation fail, so the main command's object is still
  // allocated and registered.
  host->FailAllocation(2);
  ExpectStartFailsAfterTheMainCommand();
}

// A thumbnail that is missing or does not decode shows no picture, and that is all: no message, no line,
// the grid is whole and the button still picks its example.
TEST_F(ExampleStartTest, AMissingOrDamagedThumbnailKeepsItsButton) {
  // Works on a copy in the work area, so damaging pictures leaves the built plugin folder
  // untouched.
  const fs::path plugin = CopyPluginFolder(work);
  const fs::path pictures = plugin / "res" / "hdr";
  fs::remove(pictures / "Jasper.jpg");                                                     // 9511
  // Keeps only the first 300 bytes, leaving a truncated JPEG that exists but should not decode.
  WriteFile(pictures / "Sossusvlei.jpg", ReadFile(pictures / "Sossusvlei.jpg").substr(0, 300));  // 9513
  std::string error;
  ASSERT_TRUE(host->Load(plugin.string(), error)) << error;
  ASSERT_EQ(host->Start(), 1);
  // Clears the start lines, so that the later empty-console check covers only what opening the
  // windows and loading the pictures print.
  host->ClearConsole();

  hh::DialogView* main = OpenMainDialog();
  ASSERT_NE(main, nullptr);
  hh::DialogView* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->Press(kNature), 1);
  ExpectGrid(*browser, kNature);
  for (const Example* e : ExamplesOf(kNature)) {
    const hh::LayoutNode* button = FindNode(browser->Layout(), "custom", e->id);
    ASSERT_NE(button, nullptr);
    // Only the removed 9511 and the truncated 9513 lack a picture; the other four Nature
    // thumbnails still load theirs.
    EXPECT_EQ(button->imageLoaded, e->id != 9511 && e->id != 9513) << e->id;
  }
  EXPECT_TRUE(host->Boxes().empty()) << BoxTexts(host->Boxes());
  EXPECT_TRUE(host->Console().empty()) << Joined(host->Console());

  EXPECT_EQ(browser->Press(9511), 1);
  EXPECT_EQ(host->FindDialog(kExamplesCommand), nullptr);
  // The button without a picture still closes the browser and hands Jasper over, which reaches the
  // main dialog once the queue is pumped.
  EXPECT_TRUE(host->PumpUntil([&] { return main->Text(kEditName) == "Jasper"; }, HangGuard()));
}
}  // namespace
}  // namespace orvanta_test
