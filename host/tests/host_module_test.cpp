// The module's life through dlopen, with the test plug-in in testplugin/: load errors, load/start/unload,
// commands, the plug-in's dialog and its worker.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "orvanta_testing/hang_guard.h"

namespace host_test {
namespace {

// Command and gadget ids must match the constants in test_plugin.cpp, because the tests compare
// them with what the plug-in registers and lays out.
constexpr int32_t kDialogCommand = 1000001;
constexpr int32_t kPlainCommand = 1000002;
// No command registers this id. The plain command asks the host to run it, so the tests see how
// the host answers an unknown command.
constexpr int32_t kUnknownCommand = 465001801;
constexpr int32_t kAddressField = 1002;
constexpr int32_t kStrengthSlider = 1003;
constexpr int32_t kStartButton = 1004;
constexpr int32_t kAskButton = 1006;
constexpr int32_t kListGroup = 1100;
constexpr int32_t kRefreshItem = 2001;
// Time limit handed to PumpUntil, so a wait on the worker ends with false instead of blocking the
// test.
const auto kWait = orvanta_testing::HangGuard();

// The folder that holds the test plug-in's module; the load tests expect the single module there
// to be OrvantaHDR.so.
const std::string kPluginDir = HOST_TEST_PLUGIN_DIR;

// Exact whole-line match, not a substring search: a console line with extra text after it does not
// count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of `lines` that start with `prefix`, in order.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  // rfind with position 0 compares only at the start, so this is a prefix test. "layout" matches
  // both "layout" and "layouts".
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// Each case is one way a plug-in folder can fail to load; the error must say which.
TEST_F(HostTest, LoadFailuresNameTheCause) {
  fs::create_directories(scratch / "empty" / "folder.so");  // a folder is no module
  // A plain file without the .so ending must not count as a module either, so this folder still
  // reports no module.
  std::ofstream(scratch / "empty" / "notes.txt") << "x";
  // b.so is written before a.so, yet the expected message lists "a.so b.so". The test therefore
  // depends on names being reported sorted, not in creation order.
  fs::create_directories(scratch / "two");
  std::ofstream(scratch / "two" / "b.so") << "x";
  std::ofstream(scratch / "two" / "a.so") << "x";
  // One row per failure. An empty moduleFile picks the Load overload that searches the folder.
  // loadAnswer sets what the plug-in's c4d_main returns for the load action.
  struct Case {
    std::string name;
    std::string folder;
    std::string moduleFile;  // "" finds the module
    std::string loadAnswer;  // HOST_TEST_LOAD_ANSWER, "" for unset
    std::string expected;    // part of the error
  };
  // Kept as strings because the expected messages embed these paths verbatim.
  const std::string nowhere = (scratch / "nowhere").string();
  const std::string empty = (scratch / "empty").string();
  const std::string two = (scratch / "two").string();
  // The last three rows use real modules. The no-entry module lacks c4d_main. The test plug-in
  // answers its load with atoi of HOST_TEST_LOAD_ANSWER, so "0" is a refusal and "2" an answer the
  // host reports with its number.
  const std::vector<Case> cases = {
      {"missing folder", nowhere, "", "", "plug-in folder not found: " + nowhere},
      {"folder without module", empty, "", "", "no module (a file named *.so) in the plug-in folder " + empty},
      {"two modules", two, "", "", "more than one module in the plug-in folder " + two + ": a.so b.so"},
      {"named module missing", empty, "OrvantaHDR.so", "", "no OrvantaHDR.so in the plug-in folder " + empty},
      {"module without entry", HOST_TEST_NOENTRY_DIR, "", "", "has no c4d_main"},
      {"load declined", kPluginDir, "", "0", "c4d_main refused the load"},
      {"load answered 2", kPluginDir, "", "2", "(answered 2)"},
  };
  for (const auto& c : cases) {
    // Each case sets or clears the variable itself, so a value from the previous case never leaks
    // into the next.
    if (c.loadAnswer.empty())
      unsetenv("HOST_TEST_LOAD_ANSWER");
    else
      setenv("HOST_TEST_LOAD_ANSWER", c.loadAnswer.c_str(), 1);
    std::string error;
    EXPECT_FALSE(c.moduleFile.empty() ? host.Load(c.folder, error) : host.Load(c.folder, c.moduleFile, error))
        << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    // After any failed load no entry is held: calling it answers -99, the same value Start gives
    // before any load.
    EXPECT_EQ(host.CallEntry(GE_ACTION_START, nullptr, nullptr, nullptr), -99) << c.name;
    EXPECT_TRUE(host.ModulePath().empty()) << c.name;
  }
  // Cleared so the loads below, and later tests, get the plug-in's default answer 1.
  unsetenv("HOST_TEST_LOAD_ANSWER");
  // A failed load leaves the host ready for a good one, found or named.
  std::string error;
  EXPECT_TRUE(host.Load(kPluginDir, error)) << error;
  EXPECT_EQ(fs::path(host.ModulePath()).filename(), "OrvantaHDR.so");
  // Unload first, because Load on a loaded host fails with "already loaded".
  host.Unload();
  EXPECT_TRUE(host.Load(kPluginDir, "OrvantaHDR.so", error)) << error;
}

TEST_F(HostTest, LoadStartMessageUnload) {
  // Start before any load answers -99, as no entry is held yet.
  EXPECT_EQ(host.Start(), -99);
  // The plug-in receives this value as c4d_main's first pointer argument on load and prints it in
  // the "load api=" line checked below.
  host.SetApiVersion(14321);
  std::string error;
  ASSERT_TRUE(host.Load(kPluginDir, error)) << error;
  const std::string path = host.ModulePath();
  // ModulePath holds the canonical path of the module, not the folder string as given.
  EXPECT_EQ(path, fs::canonical(fs::path(kPluginDir) / "OrvantaHDR.so").string());
  EXPECT_TRUE(Has(host.Console(), "load api=14321 path=" + path));
  EXPECT_FALSE(host.Load(kPluginDir, error));
  EXPECT_NE(error.find("already loaded"), std::string::npos) << error;

  // Start returns what the plug-in's c4d_main answers for GE_ACTION_START, which is 1 after it has
  // registered both commands.
  EXPECT_EQ(host.Start(), 1);
  // Commands come back in registration order: the dialog command first, then the plain one, as the
  // plug-in's Start registers them.
  const auto commands = host.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, kDialogCommand);
  EXPECT_EQ(commands[0].name, "Host Test");
  // Only the dialog command was given an icon image; the plain command passes nullptr.
  EXPECT_TRUE(commands[0].hasIcon);
  EXPECT_EQ(commands[0].help, "Opens the test dialog");
  EXPECT_EQ(commands[1].id, kPlainCommand);
  EXPECT_FALSE(commands[1].hasIcon);

  // 77 reaches the plug-in as the message action's first pointer argument; it prints the value and
  // answers 1.
  EXPECT_EQ(host.Message(77, nullptr), 1);
  EXPECT_TRUE(Has(host.Console(), "message 77"));

  // Opened so the unload below runs while the dialog exists.
  ASSERT_TRUE(host.RunCommand(kDialogCommand));
  // Cleared so the check below sees only what the unload printed.
  host.ClearConsole();
  host.Unload();
  // Deleters last-registered first (the dialog command's closes nothing: it frees its dialog), then end.
  EXPECT_EQ(host.Console(), (std::vector<std::string>{"destroy 1000002", "destroy 1000001", "end"}));
  // After unload the command list is empty and the dialog is forgotten, so nothing still points
  // into the unloaded module.
  EXPECT_TRUE(host.Commands().empty());
  EXPECT_EQ(host.FindDialog(kDialogCommand), nullptr);
  // The entry is gone too: calls answer -99, as before any load.
  EXPECT_EQ(host.CallEntry(GE_ACTION_START, nullptr, nullptr, nullptr), -99);
  EXPECT_TRUE(host.ModulePath().empty());
  host.Unload();  // a second unload does nothing

  // The module loads again after an unload.
  host.ClearConsole();
  // The second load starts from an empty command list, so Start registers the same two commands
  // again instead of adding to old ones.
  ASSERT_TRUE(host.Load(kPluginDir, error)) << error;
  EXPECT_EQ(host.Start(), 1);
  EXPECT_EQ(host.Commands().size(), 2u);
}

TEST_F(HostTest, RefusedRegistrationDestroysTheObjectAtOnce) {
  // The host refuses the plain command's registration; the plug-in's Start still returns 1.
  host.RefuseRegistration(kPlainCommand);
  std::string error;
  ASSERT_TRUE(host.Load(kPluginDir, error)) << error;
  ASSERT_EQ(host.Start(), 1);
  const auto lines = host.Console();
  const auto destroyed = std::find(lines.begin(), lines.end(), "destroy 1000002");
  const auto answered = std::find(lines.begin(), lines.end(), "register 1000002 -> 0");
  ASSERT_NE(destroyed, lines.end());
  ASSERT_NE(answered, lines.end());
  // The destroy line comes before the plug-in prints the 0 result. So the host ran the deleter
  // inside register_command, before that call returned.
  EXPECT_LT(destroyed, answered);
  ASSERT_EQ(host.Commands().size(), 1u);
  EXPECT_EQ(host.Commands()[0].id, kDialogCommand);
  host.ClearConsole();
  host.Unload();
  // On unload only the accepted command's deleter runs; the refused command is not destroyed a
  // second time.
  EXPECT_EQ(host.Console(), (std::vector<std::string>{"destroy 1000001", "end"}));
}

// Fixture for tests that need the plug-in loaded and started. The console is cleared, so each test
// reads only its own lines.
class PluginTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string error;
    ASSERT_TRUE(host.Load(kPluginDir, error)) << error;
    ASSERT_EQ(host.Start(), 1);
    host.ClearConsole();
  }

  // Runs the dialog command and returns the host's view of its window, or nullptr when the command
  // fails.
  hh::DialogView* OpenDialog() {
    if (!host.RunCommand(kDialogCommand)) return nullptr;
    return host.FindDialog(kDialogCommand);
  }
};

TEST_F(PluginTest, CommandsRunByThePlugInAreRecordedKnownOrNot) {
  // The plain command's execute runs kUnknownCommand through the host and returns 1 whatever that
  // call answers.
  EXPECT_TRUE(host.RunCommand(kPlainCommand));
  EXPECT_FALSE(host.RunCommand(kUnknownCommand));
  // RanCommands holds only runs made by the plug-in, each with the host's answer. The unknown id
  // answered 0, and the test's own two RunCommand calls are not listed.
  EXPECT_EQ(host.RanCommands(), (std::vector<std::pair<int32_t, int32_t>>{{kUnknownCommand, 0}}));
  EXPECT_TRUE(Has(host.Console(), "run 465001801 -> 0"));
}

TEST_F(PluginTest, OpeningTheDialogBuildsItOnce) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsOpen());
  EXPECT_EQ(view->PluginId(), kDialogCommand);
  EXPECT_EQ(view->Title(), "Host Test");
  // Field and slider show what the plug-in set on init values, which the host sends after the
  // layout.
  EXPECT_EQ(view->Text(kAddressField), "initial");
  EXPECT_DOUBLE_EQ(view->Float(kStrengthSlider), 0.5);
  EXPECT_TRUE(Has(host.Console(), "banner 0"));  // res/ is empty: no picture to show
  // Choosing the command again finds the window open: no second layout.
  ASSERT_TRUE(host.RunCommand(kDialogCommand));
  EXPECT_EQ(host.FindDialog(kDialogCommand), view);
  // Across both runs of the command, layout and init values were each printed exactly once.
  EXPECT_EQ(Starting(host.Console(), "layout").size(), 1u);
  EXPECT_EQ(Starting(host.Console(), "init values").size(), 1u);
}

TEST_F(PluginTest, LayoutTextOfThePlugInsDialog) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  // The plug-in cuts its folder out of the load path, which is canonical. So the expected banner
  // path is canonicalised too before res/banner.png is appended.
  const std::string banner = fs::canonical(kPluginDir).string() + "/res/banner.png";
  // One line per node, indented two spaces per level. The menu is listed before the groups, and
  // quotes inside a setting's text are escaped with a backslash.
  const std::string expected =
      "dialog 1000001 \"Host Test\"\n"
      "  menu \"File\"\n"
      "    item 2001 \"Refresh list\"\n"
      "  group 1000 \"Main\" flags=56 columns=1 rows=0 groupflags=0 size=0x0 border=4,4,4,4\n"
      "    label 1001 \"Address\" flags=8 size=0x0 border=0\n"
      "    text 1002 \"\" flags=56 size=200x0\n"
      "    slider 1003 \"\" flags=56 size=0x0\n"
      "    custom 1005 \"Folder\" flags=56 size=100x12 gui=1000478 "
      "settings={10000:\"true\",1953786224:\"Pick a \\\"folder\\\"\"} image=\"\"\n"
      "    custom 1007 \"Banner\" flags=0 size=64x16 gui=1000479 settings={} image=\"" + banner + "\"\n"
      "    button 1004 \"Start\" flags=8 size=80x0\n"
      "    button 1006 \"Ask\" flags=8 size=80x0\n"
      "    rule 0 \"\" flags=56 size=0x0\n"
      "    group 1100 \"List\" flags=56 columns=1 rows=0 groupflags=0 size=0x0 border=0,0,0,0\n"
      "      label 1101 \"(empty)\" flags=8 size=0x0 border=0\n";
  EXPECT_EQ(view->LayoutText(), expected);

  // The same tree as nodes. The dialog has one child, the Main group, which holds nine elements in
  // the order they were added.
  const hh::LayoutNode& root = view->Layout();
  EXPECT_EQ(root.kind, "dialog");
  ASSERT_EQ(root.children.size(), 1u);
  const hh::LayoutNode& main = root.children[0];
  EXPECT_EQ(main.kind, "group");
  EXPECT_EQ(main.text, "Main");
  ASSERT_EQ(main.children.size(), 9u);
  // Index 3 is the folder field. Its second setting is the tooltip, stored unescaped.
  EXPECT_EQ(main.children[3].guiType, 1000478);
  ASSERT_EQ(main.children[3].settings.size(), 2u);
  EXPECT_EQ(main.children[3].settings[1].second, "Pick a \"folder\"");
  ASSERT_EQ(view->Menus().size(), 1u);
  EXPECT_EQ(view->Menus()[0].items, (std::vector<std::pair<int32_t, std::string>>{{kRefreshItem, "Refresh list"}}));
}

TEST_F(PluginTest, MenuItemRebuildsAClearedGroup) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  // Three comma-separated parts should give three labels in the list group.
  view->SetText(kAddressField, "alpha,beta,gamma");
  // The menu item id reaches the plug-in as an action, which clears the list group and refills it
  // from the address field.
  EXPECT_EQ(view->Press(kRefreshItem), 1);
  // Index 8 is the List group, the last child of Main.
  const hh::LayoutNode& list = view->Layout().children[0].children[8];
  ASSERT_EQ(list.id, kListGroup);
  ASSERT_EQ(list.children.size(), 3u);
  EXPECT_EQ(list.children[0].text, "alpha");
  EXPECT_EQ(list.children[2].text, "gamma");
  // Labels are numbered from kListGroup + 1, so the third is kListGroup + 3. The old "(empty)"
  // label used kListGroup + 1 and is gone.
  EXPECT_EQ(list.children[2].id, kListGroup + 3);
  EXPECT_NE(view->LayoutText().find("group 1100 \"List\" flags=56 columns=1 rows=0 groupflags=0 size=0x0 "
                                    "border=0,0,0,0 refreshed=1\n"),
            std::string::npos)
      << view->LayoutText();
  // Only the group named in layout_refresh counts a refresh; its parent Main stays at 0.
  EXPECT_EQ(list.refreshes, 1);
  EXPECT_EQ(view->Layout().children[0].refreshes, 0);
}

// A saved layout that holds the dialog opens it through the command's restore; a command whose restore
// declines, or an unknown one, opens nothing.
TEST_F(PluginTest, RestoringALayoutOpensTheDialog) {
  // The plain command's restore returns 0, so nothing opens.
  EXPECT_FALSE(host.RestoreLayout(kPlainCommand));
  EXPECT_FALSE(host.RestoreLayout(kUnknownCommand));
  EXPECT_EQ(host.FindDialog(kDialogCommand), nullptr);
  ASSERT_TRUE(host.RestoreLayout(kDialogCommand));
  hh::DialogView* view = host.FindDialog(kDialogCommand);
  ASSERT_NE(view, nullptr);
  // The plug-in restores with sub id 0.
  EXPECT_EQ(view->SubId(), 0);
  EXPECT_EQ(view->Title(), "Host Test");
  // Restoring builds the layout once, just as opening does.
  EXPECT_EQ(Starting(host.Console(), "layout").size(), 1u);
}

TEST_F(PluginTest, WorkerPostsReachTheDialogInOrder) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  // Cleared so the button's action line is the first console line.
  host.ClearConsole();
  // Qualifier 3 travels to the plug-in in the action line. The press answers with thread_start's
  // result.
  EXPECT_EQ(view->Press(kStartButton, 3), 1);
  // Waits for the done message, the worker's last post. Once it shows, everything posted before it
  // has been delivered.
  ASSERT_TRUE(host.PumpUntil([&] { return Has(host.Console(), "core 5002 0 0"); }, kWait));
  std::vector<std::string> expected;
  // The worker posts steps 0 to 99, each with the total 100 as the second value. All must arrive,
  // once each and in order.
  for (int i = 0; i < 100; ++i) expected.push_back("core 5001 " + std::to_string(i) + " 100");
  EXPECT_EQ(Starting(host.Console(), "core 5001 "), expected);
  EXPECT_EQ(host.Console().front(), "action 1004 3");
  // The worker's single redraw request gives one redraw line, and RedrawRequests counts one
  // request.
  EXPECT_EQ(Starting(host.Console(), "redraw").size(), 1u);
  EXPECT_EQ(host.RedrawRequests(), 1);
  // A finished worker starts again (its body may still be returning when the last post arrives).
  EXPECT_TRUE(host.PumpUntil([&] { return view->Press(kStartButton) == 1; }, kWait));
}

TEST_F(PluginTest, CloseBoxAsksTheDialogFirst) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  // The plug-in's ask-close handler keeps the window while the address field reads "keep".
  view->SetText(kAddressField, "keep");
  view->Close();
  EXPECT_TRUE(view->IsOpen());
  EXPECT_FALSE(Has(host.Console(), "destroy window"));

  view->SetText(kAddressField, "go");
  view->Close();
  // Any other text lets the window close, and the plug-in then gets the destroy-window message.
  EXPECT_TRUE(Has(host.Console(), "destroy window"));
  EXPECT_EQ(host.FindDialog(kDialogCommand), nullptr);
  EXPECT_FALSE(view->IsOpen());
  // A closed window also drops its gadgets.
  EXPECT_FALSE(view->HasGadget(kAddressField));
  // A closed window gets nothing: no action, no core message.
  host.ClearConsole();
  // A press on a closed window answers 0 and never reaches the plug-in.
  EXPECT_EQ(view->Press(kAskButton), 0);
  host.PostCoreMessage(42, 1, 2);
  // Pump still takes the one queued message off (it returns 1), but no open window receives it, so
  // the console stays empty.
  EXPECT_EQ(host.Pump(), 1);
  EXPECT_TRUE(host.Console().empty());
  // Opening again builds a fresh layout with fresh values.
  hh::DialogView* again = OpenDialog();
  // Same view object: the dialog command reuses the dialog it made the first time.
  ASSERT_EQ(again, view);
  // Init values ran again, so the field shows "initial" rather than "go".
  EXPECT_EQ(view->Text(kAddressField), "initial");
}

TEST_F(PluginTest, BoxesAnswerFromTheScriptThenByDefault) {
  hh::DialogView* view = OpenDialog();
  ASSERT_NE(view, nullptr);
  // The scripted 6 is used by the first box shown. Later boxes get the host's default: 7 for the
  // yes/no box and 1 for the plain one, as the second press shows.
  host.ScriptBoxAnswer(6);
  EXPECT_EQ(view->Press(kAskButton), 1);
  EXPECT_TRUE(Has(host.Console(), "answers 6 1"));
  host.ClearConsole();
  EXPECT_EQ(view->Press(kAskButton), 1);
  EXPECT_TRUE(Has(host.Console(), "answers 7 1"));
  const auto boxes = host.Boxes();
  // Two presses of two boxes each; Boxes records every box with its text, style and answer.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Overwrite the file?");
  EXPECT_EQ(boxes[0].style, 36);
  EXPECT_EQ(boxes[0].answer, 6);
  EXPECT_EQ(boxes[3].text, "Done.");
  EXPECT_EQ(boxes[3].answer, 1);
}

}  // namespace
}  // namespace host_test
