// The example browser. It keeps no state of its own: every opening shows "Inside", and a click only posts
// the example id to the main dialog (which owns the addresses) and closes the window. GUI thread only.
#include "hdr_examples.h"

#include "address_parser.h"
#include "plugin_command.h"
#include "orvanta_hdr.h"
#include "service_hosts.h"

// The browser's columns of the example table.
constexpr std::array<ExampleRow, orvanta::kExampleCount> ExampleTable = []() constexpr {
  std::array<ExampleRow, orvanta::kExampleCount> rows{};
  for (size_t k = 0; k < rows.size(); ++k) {
    const orvanta::Example& e = orvanta::kExamples[k];
    rows[k] = {e.id, e.category, e.title, e.thumbnail};
  }
  return rows;
}();

namespace {

constexpr int32_t kThumbnailFlags = LAYOUT_LEFT_TOP;
constexpr int32_t kThumbnailMinWidth = 32;
constexpr int32_t kThumbnailMinHeight = 16;
constexpr int32_t kCaptionWidth = 200;

// Each button gets a settings container of its own; the host copies it, so it is freed right after the add.
void AddThumbnailButton(MainDialog2& dialog, const ExampleRow& row) {
  GeSettings* settings = NewSettings();
  GeString title = Literal(row.title);
  GeString noName;
  const GeSettings none;
  if (settings != nullptr) {
    SetBoolKey(*settings, KEY_IS_BUTTON, true);
    SetTextKey(*settings, KEY_TOOLTIP, title);
  }
  GeElement* element = dialog.AddCustomElement(row.id, GUI_ID_IMAGE_BUTTON, noName, kThumbnailFlags,
                                               kThumbnailMinWidth, kThumbnailMinHeight,
                                               settings != nullptr ? *settings : none);

  GePath plugin = GePluginFolder();
  GePath resName = PathFromText("res");
  GePath hdrName = PathFromText("hdr");
  GePath fileName = PathFromText(row.thumbnail);
  GePath res = Join(plugin, resName);
  GePath hdr = Join(res, hdrName);
  GePath picture = Join(hdr, fileName);
  // A missing picture is the host's to show; the button stays usable without it.
  SetButtonImage(element, picture, 0);

  FreePath(picture);
  FreePath(hdr);
  FreePath(res);
  FreePath(fileName);
  FreePath(hdrName);
  FreePath(resName);
  FreePath(plugin);
  if (settings != nullptr) FreeSettings(settings);
}

void AddCaption(MainDialog2& dialog, const ExampleRow& row) {
  GeString title = Literal(row.title);
  dialog.AddLabel(LABEL_TEXT, LAYOUT_CENTER, kCaptionWidth, 0, title, 0);
}

}  // namespace

bool MainDialog2::BuildLayout() {
  ClearMenuBar();
  BeginSubMenu(Literal("Examples"));
  AddMenuItem(CATEGORY_NATURE, Literal("Nature"));
  AddMenuItem(CATEGORY_UNDERWATER, Literal("Underwater"));
  AddMenuItem(CATEGORY_ARCHITECTURE, Literal("Architecture"));
  AddMenuItem(CATEGORY_INSIDE, Literal("Inside"));
  EndSubMenu();
  FinishMenuBar();
  BeginSubMenu(Literal("Help"));
  AddMenuItem(MENU_MORE_EXAMPLES, Literal("More examples"));
  EndSubMenu();
  FinishMenuBar();

  SetWindowTitle(Literal("Orvanta Examples"));

  // GROUP_EXAMPLES stays open to the end, so the grid and the separator lie inside it.
  BeginGroup(GROUP_EXAMPLES, LAYOUT_SCALEFIT_H, 1, 0, Literal("Examples"), 0, 0, 0);
  BeginGroup(GROUP_THUMBNAILS, LAYOUT_LEFT, 2, 0, Literal("thumpnails"), 0, 0, 0);
  FillThumbnails(CATEGORY_INSIDE);
  EndGroup();
  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 1, 0, Literal("Seperator"), 0, 0, 0);
  AddHorizontalRule(80, LAYOUT_SCALEFIT_H);
  EndGroup();
  return true;
}

bool MainDialog2::InitGadgets() { return true; }

// The diagnostics switch holds for this call only; the main dialog's `debug` is never touched from here.
bool MainDialog2::OnAction(int32_t id, const GeSettings& message) {
  const bool debug = GetIntKey(message, KEY_QUALIFIER, 0) == QUALIFIER_SHIFT_CTRL;

  if (id == MENU_MORE_EXAMPLES) {
    GeString text = Literal("For more examples, please see our Blog at:\r\n");
    GeString blog = Literal(orvanta::kMakerBlog);
    InsertAt(text, Length(text), blog, -1, -1);
    GeMessageBox(text, BOX_PLAIN);
    return true;
  }

  if (id >= FIRST_CATEGORY_ID && id <= LAST_CATEGORY_ID) {
    Diagnose(debug, "Panoramas example selected: ", id);
    ClearGroup(GROUP_THUMBNAILS);
    FillThumbnails(id);
    RefreshLayout(GROUP_THUMBNAILS);
    return true;
  }

  if (id >= FIRST_EXAMPLE_ID && id <= LAST_EXAMPLE_ID) {
    Diagnose(debug, "Example chossen: ", id);
    // Posted, not sent: the main dialog gets it from the host's queue after this returns, or never when
    // its window is closed.
    GePostCoreMessage(MAIN_COMMAND_ID, static_cast<intptr_t>(MAIN_COMMAND_ID), static_cast<intptr_t>(id));
    CloseWindow();
    return true;
  }

  return true;
}

// Adds to whichever group is open or was just cleared; the caller opens and closes (or refreshes) it.
bool MainDialog2::FillThumbnails(int32_t category) {
  if (category < FIRST_CATEGORY_ID || category > LAST_CATEGORY_ID) return true;
  const int32_t first = EXAMPLES_PER_CATEGORY * (category - FIRST_CATEGORY_ID);
  // Two columns: a row of two buttons, then a row with their two captions.
  for (int32_t k = first; k < first + EXAMPLES_PER_CATEGORY; k += 2) {
    AddThumbnailButton(*this, ExampleTable[k]);
    AddThumbnailButton(*this, ExampleTable[k + 1]);
    AddCaption(*this, ExampleTable[k]);
    AddCaption(*this, ExampleTable[k + 1]);
  }
  return true;
}

bool Orvanta_HDR_ExampleS::OnExecute(GeScene* /*document*/) {
  return dialog.OpenWindow(DLG_TYPE_ASYNC, EXAMPLES_COMMAND_ID, -1, -1, 0, 0, 0);
}

bool Orvanta_HDR_ExampleS::OnRestoreLayout(void* layoutData) {
  return dialog.RestoreWindowLayout(EXAMPLES_COMMAND_ID, 0, layoutData);
}

// The host owns the command object from the registration on (also when it refuses it) and destroys it
// through the deleter GeRegisterCommand hands it; nothing here keeps a pointer.
int32_t RegisterExampleBrowser() {
  return RegisterPluginCommand<Orvanta_HDR_ExampleS>({"hdr_examples", __LINE__}, EXAMPLES_COMMAND_ID,
                                                     "Orvanta Examples", COMMAND_INFO_HIDE_IN_MENU);
}
