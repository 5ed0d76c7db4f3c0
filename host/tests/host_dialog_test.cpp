// Dialogs through the table, driven by the test itself: the window's messages, the layout tree, gadget
// values, element handles and menus.
#include <fstream>
#include <string>
#include <vector>

#include "host_imaging.h"
#include "host_test_support.h"

namespace host_test {
namespace {

// Plug-in id every dialog in this suite opens under; View() finds the window by it, and
// FreeClosesWithoutMessages uses kPluginId + 1 so its second dialog never shares d's id.
constexpr int32_t kPluginId = 4242;

// Fixture pairing the host with one recording dialog d on the same table; tests set d.layout or
// d.answer before calling Open so the open already uses them.
class DialogTest : public HostTest {
 protected:
  // Looks the view up on every call instead of keeping it, since closing removes the dialog from
  // the host and tests check that the lookup then yields null.
  hh::DialogView* View() { return host.FindDialog(kPluginId); }
  // Built from the fixture's table t, which HostTest has set up already because base members are
  // initialised before this one.
  RecordingDialog d{t};
};

// An open delivers exactly two messages, layout and then initial values; a second open of an open
// dialog answers 1 and sends nothing; the plug-in's close delivers the destroy message and drops
// the view.
TEST_F(DialogTest, OpenDeliversLayoutThenValuesOnce) {
  // Before any open, the host holds no view for this id.
  EXPECT_EQ(View(), nullptr);
  ASSERT_EQ(d.Open(kPluginId), 1);
  EXPECT_EQ(d.Kinds(), (std::vector<int32_t>{GE_MSG_LAYOUT, GE_MSG_INIT_VALUES}));
  ASSERT_NE(View(), nullptr);
  EXPECT_TRUE(View()->IsOpen());
  EXPECT_EQ(View()->PluginId(), kPluginId);
  // Already open: nothing else happens.
  EXPECT_EQ(d.Open(kPluginId), 1);
  // Still two: the repeated Open sent neither layout nor values again.
  EXPECT_EQ(d.seen.size(), 2u);
  // The plug-in's own close: 'dsty', then closed.
  EXPECT_EQ(t.dialog_close(d.dialog), 1);
  EXPECT_EQ(d.Kinds().back(), GE_MSG_DESTROY_WINDOW);
  EXPECT_EQ(View(), nullptr);
  // A second close of the closed dialog; its answer is not checked, only that it adds no message,
  // so the count stays at 3.
  t.dialog_close(d.dialog);
  EXPECT_EQ(d.seen.size(), 3u);
}

// Each refused open answers 0 before any message reaches the dialog: the first for the value 1 in
// its second argument, the second for its null dialog.
TEST_F(DialogTest, OnlyNonModalWindowsOpen) {
  EXPECT_EQ(t.dialog_open(d.dialog, 1, kPluginId, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(d.seen.empty());
  EXPECT_EQ(t.dialog_open(nullptr, 20, kPluginId, 0, 0, 0, 0, 0), 0);
}

// A restore opens like an open, but only inside the host's restore of a saved layout, with the saved
// window it handed the command.
TEST_F(DialogTest, RestoreOpensLikeOpenWithTheHostsLayoutData) {
  // Id of a command registered only so the host's layout restore has a callback to run.
  constexpr int32_t kCommand = 4343;
  // Forwards the host's restore call to dialog_restore with sub id 3, passing either the pointer
  // the test planted or, when none is planted, the layout the host handed in.
  struct Restorer {
    RecordingDialog* dialog;
    void* layoutData;  // what the restore hands back; null: the host's own
    static int32_t Restore(void* user, void* layout) {
      auto& self = *static_cast<Restorer*>(user);
      return self.dialog->t.dialog_restore(self.dialog->dialog, kPluginId, 3,
                                           self.layoutData != nullptr ? self.layoutData : layout);
    }
  };
  // Only the restore slot is filled; the other two callbacks are null.
  static const GeCommandCallbacks callbacks = {nullptr, &Restorer::Restore, nullptr};
  int foreign = 0;
  // The first phase plants a pointer to a local int, so the restore hands back something other
  // than the host's saved window.
  Restorer restorer{&d, &foreign};
  ASSERT_EQ(t.register_command(kCommand, "Restorer", 0, nullptr, "", &callbacks, &restorer), 1);

  // Outside a host restore, dialog_restore refuses even with a null layout.
  EXPECT_EQ(t.dialog_restore(d.dialog, kPluginId, 3, nullptr), 0);
  // The planted pointer makes the restore fail, and an unregistered command id fails as well;
  // neither delivers a message.
  EXPECT_FALSE(host.RestoreLayout(kCommand));
  EXPECT_FALSE(host.RestoreLayout(kCommand + 1));
  EXPECT_TRUE(d.seen.empty());

  // With nothing planted, Restore passes the host's own layout through, so this restore succeeds.
  restorer.layoutData = nullptr;
  ASSERT_TRUE(host.RestoreLayout(kCommand));
  EXPECT_EQ(d.Kinds(), (std::vector<int32_t>{GE_MSG_LAYOUT, GE_MSG_INIT_VALUES}));
  ASSERT_NE(View(), nullptr);
  // The sub id 3 given in Restorer::Restore is kept on the view.
  EXPECT_EQ(View()->SubId(), 3);
}

// A second dialog under its own id is opened and freed, so d and its view stay untouched.
TEST_F(DialogTest, FreeClosesWithoutMessages) {
  RecordingDialog other(t);
  ASSERT_EQ(other.Open(kPluginId + 1), 1);
  // Cleared so that any message the free delivered would show.
  other.seen.clear();
  t.dialog_free(other.dialog);
  EXPECT_TRUE(other.seen.empty());
  EXPECT_EQ(host.FindDialog(kPluginId + 1), nullptr);
  other.dialog = nullptr;  // freed; a null handle is ignored by the destructor's free
}

// The view's close box first asks the dialog; an answer of 1 to the ask keeps the window, 0 lets
// it close with a destroy message.
TEST_F(DialogTest, CloseBoxAsksFirst) {
  int32_t keep = 1;
  // Every other message is answered 1, so the open itself goes ahead.
  d.answer = [&](const SeenMessage& m) { return m.kind == GE_MSG_ASK_CLOSE ? keep : 1; };
  ASSERT_EQ(d.Open(kPluginId), 1);
  View()->Close();
  EXPECT_EQ(d.Kinds().back(), GE_MSG_ASK_CLOSE);
  EXPECT_NE(View(), nullptr);
  keep = 0;
  // The pointer is kept because after the close the lookup no longer finds the dialog, yet the
  // view object is still asked whether it is open.
  hh::DialogView* view = View();
  view->Close();
  EXPECT_EQ(d.Kinds(), (std::vector<int32_t>{GE_MSG_LAYOUT, GE_MSG_INIT_VALUES, GE_MSG_ASK_CLOSE,
                                            GE_MSG_ASK_CLOSE, GE_MSG_DESTROY_WINDOW}));
  EXPECT_FALSE(view->IsOpen());
  // Closing a closed view asks nothing, so the count stays at five.
  view->Close();  // closed: no message
  EXPECT_EQ(d.seen.size(), 5u);
}

// The dialog frees itself from inside its own message handling; Press must return normally and the
// view must be gone afterwards.
TEST_F(DialogTest, ADialogMayFreeItselfWhileHandlingAMessage) {
  d.answer = [&](const SeenMessage& m) {
    if (m.kind == GE_MSG_DESTROY_WINDOW || m.kind == GE_MSG_ACTION) {
      t.dialog_free(d.dialog);
      // Nulling the handle keeps the fixture's destructor from freeing it a second time.
      d.dialog = nullptr;
    }
    return 1;
  };
  ASSERT_EQ(d.Open(kPluginId), 1);
  // Press still answers 1, the handler's result, although the dialog freed itself during the call.
  EXPECT_EQ(View()->Press(5), 1);
  EXPECT_EQ(View(), nullptr);
}

TEST_F(DialogTest, PressDeliversTheActionAndAnswersItsResult) {
  // The action's answer is its element id times ten, so Press(7, 3) must return 70 and the
  // recorded message must carry element 7 and qualifier 3.
  d.answer = [](const SeenMessage& m) { return m.kind == GE_MSG_ACTION ? m.elementId * 10 : 1; };
  ASSERT_EQ(d.Open(kPluginId), 1);
  EXPECT_EQ(View()->Press(7, 3), 70);
  ASSERT_EQ(d.seen.back().kind, GE_MSG_ACTION);
  EXPECT_EQ(d.seen.back().elementId, 7);
  EXPECT_EQ(d.seen.back().qualifier, 3);
}

// Layout: group 10 { label 11 "one", text 12 }, group 20 { slider 21 }.
void TwoGroups(RecordingDialog& r) {
  // The dump in GroupClearTakesAddsUntilRefresh shows how the group_begin arguments land: group 20
  // gets columns=2 rows=1 groupflags=5 size=30x40, group 10 columns=1 rows=0.
  const GeHostTable& t = r.t;
  t.group_begin(r.dialog, 10, 0, 1, 0, "First", 0, 0, 0);
  t.add_label(r.dialog, 11, 0, 0, 0, "one", 2);
  t.add_text_field(r.dialog, 12, 0, 0, 0, 0);
  t.group_end(r.dialog);
  t.group_begin(r.dialog, 20, 0, 2, 1, "Second", 5, 30, 40);
  t.add_slider_field(r.dialog, 21, 0, 0, 0);
  t.group_end(r.dialog);
}

// Clearing group 10 empties it and sends later adds into it until layout_refresh(10); after the
// refresh, adds go to the end of the root again.
TEST_F(DialogTest, GroupClearTakesAddsUntilRefresh) {
  d.layout = TwoGroups;
  ASSERT_EQ(d.Open(kPluginId), 1);
  // A value is typed into text 12 before the clear, to show that the re-added 12 starts empty.
  ASSERT_EQ(t.field_set_text(d.dialog, 12, "typed", 0, 0), 1);

  ASSERT_EQ(t.group_clear(d.dialog, 10), 1);
  EXPECT_FALSE(View()->HasGadget(11));
  EXPECT_FALSE(View()->HasGadget(12));
  EXPECT_EQ(t.add_label(d.dialog, 13, 0, 0, 0, "fresh", 0), 1);
  // A nested group opened inside the cleared group takes the next text field.
  EXPECT_EQ(t.group_begin(d.dialog, 14, 0, 1, 0, "", 0, 0, 0), 1);
  EXPECT_EQ(t.add_text_field(d.dialog, 12, 0, 0, 0, 0), 1);
  EXPECT_EQ(t.group_end(d.dialog), 1);
  // Group 14 is already ended, and the cleared group 10 cannot be ended with group_end.
  EXPECT_EQ(t.group_end(d.dialog), 0);  // the cleared group is not an open group
  // The refresh ends the redirection and marks group 10 with refreshed=1 in the dump.
  EXPECT_EQ(t.layout_refresh(d.dialog, 10), 1);
  EXPECT_EQ(t.add_label(d.dialog, 30, 0, 0, 0, "after", 0), 1);
  EXPECT_EQ(View()->Text(12), "");  // a new gadget, not the old value

  // Two spaces of indent per level; label 30 sits at the root after group 20, showing where adds
  // go once the refresh is done.
  const std::string expected =
      "dialog 4242 \"\"\n"
      "  group 10 \"First\" flags=0 columns=1 rows=0 groupflags=0 size=0x0 border=0,0,0,0 refreshed=1\n"
      "    label 13 \"fresh\" flags=0 size=0x0 border=0\n"
      "    group 14 \"\" flags=0 columns=1 rows=0 groupflags=0 size=0x0 border=0,0,0,0\n"
      "      text 12 \"\" flags=0 size=0x0\n"
      "  group 20 \"Second\" flags=0 columns=2 rows=1 groupflags=5 size=30x40 border=0,0,0,0\n"
      "    slider 21 \"\" flags=0 size=0x0\n"
      "  label 30 \"after\" flags=0 size=0x0 border=0\n";
  EXPECT_EQ(View()->LayoutText(), expected);

  // Ids the layout does not have are refused by both clear and refresh.
  EXPECT_EQ(t.group_clear(d.dialog, 99), 0);
  EXPECT_EQ(t.layout_refresh(d.dialog, 99), 0);
  EXPECT_EQ(t.group_clear(d.dialog, 21), 0);  // a slider is no group
}

// A border set while groups are nested goes to the group opened last: 1,2,3,4 reaches group 2, and
// after it ends 5,6,7,8 reaches group 1.
TEST_F(DialogTest, BorderGoesToTheInnermostGroup) {
  d.layout = [](RecordingDialog& r) {
    r.t.group_begin(r.dialog, 1, 0, 1, 0, "", 0, 0, 0);
    r.t.group_begin(r.dialog, 2, 0, 1, 0, "", 0, 0, 0);
    r.t.group_set_border(r.dialog, 1, 2, 3, 4);
    r.t.group_end(r.dialog);
    r.t.group_set_border(r.dialog, 5, 6, 7, 8);
    r.t.group_end(r.dialog);
  };
  ASSERT_EQ(d.Open(kPluginId), 1);
  // The root's first child is group 1, the outer group.
  const hh::LayoutNode& outer = View()->Layout().children.at(0);
  EXPECT_EQ(std::vector<int32_t>(outer.border, outer.border + 4), (std::vector<int32_t>{5, 6, 7, 8}));
  const hh::LayoutNode& inner = outer.children.at(0);
  EXPECT_EQ(std::vector<int32_t>(inner.border, inner.border + 4), (std::vector<int32_t>{1, 2, 3, 4}));
}

// Each case is one entry asked about an id the layout does not have (or a null dialog); none may answer
// as if the field existed.
TEST_F(DialogTest, FieldEntriesRefuseUnknownIds) {
  d.layout = TwoGroups;
  ASSERT_EQ(d.Open(kPluginId), 1);
  double value = 123.0;
  struct Case {
    const char* name;
    // Each call captures by reference, so it runs at loop time against the open dialog and the
    // local value.
    std::function<int32_t()> call;
  };
  // Id 77 appears nowhere in TwoGroups; id 10 exists but names a group, not a field.
  const std::vector<Case> cases = {
      {"set_int", [&] { return t.field_set_int(d.dialog, 77, 1, 0, 2, 1); }},
      {"set_float", [&] { return t.field_set_float(d.dialog, 77, 1, 0, 2, 1, 0, 0, 2, 0, 0); }},
      {"set_text", [&] { return t.field_set_text(d.dialog, 77, "x", 0, 0); }},
      {"get_float", [&] { return t.field_get_float(d.dialog, 77, &value); }},
      {"get_text", [&] { return t.field_get_text(d.dialog, 77) != nullptr ? 1 : 0; }},
      {"group id", [&] { return t.field_set_text(d.dialog, 10, "x", 0, 0); }},
      {"id 0", [&] { return t.field_set_text(d.dialog, 0, "x", 0, 0); }},
      {"null dialog", [&] { return t.field_set_text(nullptr, 12, "x", 0, 0); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), 0) << c.name;
  // A refused get_float writes nothing to its out parameter.
  EXPECT_EQ(value, 123.0);
}

TEST_F(DialogTest, GadgetValuesFromThePlugInAndTheUser) {
  d.layout = TwoGroups;
  ASSERT_EQ(d.Open(kPluginId), 1);
  hh::DialogView* view = View();
  double value = -1;
  // A fresh slider reads 0.0 before any value is set.
  EXPECT_EQ(t.field_get_float(d.dialog, 21, &value), 1);
  EXPECT_EQ(value, 0.0);
  // Of these arguments only the value 0.25 is checked, through the view.
  EXPECT_EQ(t.field_set_float(d.dialog, 21, 0.25, 0, 1, 0.05, 7, 0, 2, 1, 0), 1);
  EXPECT_EQ(view->Float(21), 0.25);
  view->SetFloat(21, 0.75);
  EXPECT_EQ(t.field_get_float(d.dialog, 21, &value), 1);
  EXPECT_EQ(value, 0.75);
  // An int set on the slider reads back through Float as 3.0, so one number is kept whatever
  // setter wrote it.
  EXPECT_EQ(t.field_set_int(d.dialog, 21, 3, 0, 10, 1), 1);
  EXPECT_EQ(view->Float(21), 3.0);

  EXPECT_EQ(TakeText(t, t.field_get_text(d.dialog, 12)), "");
  // Non-ASCII text set by the user comes back unchanged through field_get_text.
  view->SetText(12, "Grüße");
  EXPECT_EQ(TakeText(t, t.field_get_text(d.dialog, 12)), "Grüße");
  EXPECT_EQ(t.field_set_text(d.dialog, 12, "from the plug-in", 0, 0), 1);
  EXPECT_EQ(view->Text(12), "from the plug-in");
  // A label reads as its caption until a text is set.
  EXPECT_EQ(view->Text(11), "one");
  EXPECT_EQ(t.field_set_text(d.dialog, 11, "two", 0, 0), 1);
  EXPECT_EQ(TakeText(t, t.field_get_text(d.dialog, 11)), "two");
  // The user's setters deliver nothing.
  EXPECT_EQ(d.seen.size(), 2u);
  // Closing drops the values with the layout.
  t.dialog_close(d.dialog);
  // After the close the text entry answers null for a field that existed.
  EXPECT_EQ(t.field_get_text(d.dialog, 12), nullptr);
}

// Two hundred element handles are taken while the layout keeps growing; the first and the last
// must both still reach their elements afterwards.
TEST_F(DialogTest, ElementHandlesSurviveAGrowingTree) {
  // A picture the host can load, made with the host's own image code.
  hostimg::Bitmap bitmap;
  ASSERT_TRUE(bitmap.Init(16, 8));
  std::string error;
  // The HDR is only a source; the 16-wide PNG preview written from it is the file
  // element_set_image gets to load.
  ASSERT_TRUE(hostimg::SaveRadianceHdr(bitmap, (scratch / "p.hdr").string(), error)) << error;
  ASSERT_TRUE(hostimg::WritePreviewPng((scratch / "p.hdr").string(), (scratch / "p.png").string(), 16, error))
      << error;
  // A file named like a PNG that holds text, so its load fails.
  std::ofstream(scratch / "not-an-image.png") << "text";

  std::vector<GeHostElement*> elements;
  d.layout = [&](RecordingDialog& r) {
    // One settings object serves all 200 elements and is freed afterwards; the first element still
    // reports {1, "true"} below, so each element holds its own values.
    GeHostSettings* settings = r.t.settings_new(0);
    r.t.settings_set_bool(settings, 1, 1);
    for (int32_t i = 0; i < 200; ++i) {
      // Groups 1000, 1050, 1100 and 1150 each open at i % 50 == 0 and close after their fiftieth
      // element, giving four groups of fifty under the root.
      if (i % 50 == 0) r.t.group_begin(r.dialog, 1000 + i, 0, 1, 0, "", 0, 0, 0);
      elements.push_back(r.t.add_custom_element(r.dialog, 100 + i, 1000479, "image", 0, 8, 8, settings));
      if (i % 50 == 49) r.t.group_end(r.dialog);
    }
    r.t.settings_free(settings);
  };
  ASSERT_EQ(d.Open(kPluginId), 1);
  ASSERT_EQ(elements.size(), 200u);
  EXPECT_EQ(t.element_set_image(elements.front(), (scratch / "p.png").c_str(), 0), 1);
  // The unloadable file answers 0, yet its path is still recorded on the element, as the check on
  // the last group shows.
  EXPECT_EQ(t.element_set_image(elements.back(), (scratch / "not-an-image.png").c_str(), 0), 0);
  const hh::LayoutNode& root = View()->Layout();
  EXPECT_EQ(root.children.front().children.front().image, (scratch / "p.png").string());
  EXPECT_EQ(root.children.back().children.back().image, (scratch / "not-an-image.png").string());  // recorded
  EXPECT_TRUE(root.children.front().children.front().imageLoaded);
  EXPECT_FALSE(root.children.back().children.back().imageLoaded);
  // The first element of the last group never had an image set.
  EXPECT_FALSE(root.children.back().children.front().imageLoaded);  // none set
  EXPECT_EQ(root.children.front().children.front().settings,
            (std::vector<std::pair<int32_t, std::string>>{{1, "true"}}));
  // Gone with the window.
  t.dialog_close(d.dialog);
  // Once the window is closed, a handle from it is refused like a null one.
  EXPECT_EQ(t.element_set_image(elements.front(), (scratch / "p.png").c_str(), 0), 0);
  EXPECT_EQ(t.element_set_image(nullptr, (scratch / "p.png").c_str(), 0), 0);
}

// A gadget's settings read in the order the module set them, not in key order; a key set again keeps its
// place with its latest value.
TEST_F(DialogTest, ElementSettingsKeepTheOrderTheyWereSet) {
  // Key 30 is set first and again last; it keeps first place but holds false, and booleans read as
  // the text "true" or "false".
  d.layout = [](RecordingDialog& r) {
    GeHostSettings* settings = r.t.settings_new(0);
    r.t.settings_set_text(settings, 30, "first");
    r.t.settings_set_bool(settings, 10, 1);
    r.t.settings_set_text(settings, 20, "third");
    r.t.settings_set_bool(settings, 30, 0);
    r.t.add_custom_element(r.dialog, 100, 1000479, "", 0, 8, 8, settings);
    r.t.settings_free(settings);
  };
  ASSERT_EQ(d.Open(kPluginId), 1);
  EXPECT_EQ(View()->Layout().children.at(0).settings,
            (std::vector<std::pair<int32_t, std::string>>{{30, "false"}, {10, "true"}, {20, "third"}}));
}

// Items added before any submenu go to a menu with an empty name; a nested submenu is listed as
// its own top-level menu after the one it was opened in, and an item added after it ended stays in
// the outer menu.
TEST_F(DialogTest, MenusKeepTheirItems) {
  d.layout = [](RecordingDialog& r) {
    r.t.menu_add_item(r.dialog, 1, "Loose");
    r.t.menu_begin_sub(r.dialog, "File");
    r.t.menu_add_item(r.dialog, 2, "Open");
    r.t.menu_begin_sub(r.dialog, "Recent");
    r.t.menu_add_item(r.dialog, 3, "a.hdr");
    r.t.menu_end_sub(r.dialog);
    r.t.menu_add_item(r.dialog, 4, "Quit");
    r.t.menu_end_sub(r.dialog);
    r.t.menu_finish(r.dialog);
    // A title set during the layout shows in the view and on the dump's first line.
    r.t.dialog_set_title(r.dialog, "Menus");
  };
  ASSERT_EQ(d.Open(kPluginId), 1);
  EXPECT_EQ(View()->Title(), "Menus");
  EXPECT_EQ(View()->LayoutText(),
            "dialog 4242 \"Menus\"\n"
            "  menu \"\"\n"
            "    item 1 \"Loose\"\n"
            "  menu \"File\"\n"
            "    item 2 \"Open\"\n"
            "    item 4 \"Quit\"\n"
            "  menu \"Recent\"\n"
            "    item 3 \"a.hdr\"\n");
  // menu_clear leaves the view with no menus at all.
  t.menu_clear(d.dialog);
  EXPECT_TRUE(View()->Menus().empty());
}

}  // namespace
}  // namespace host_test
