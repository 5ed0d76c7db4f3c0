// A small plug-in written straight against the host table, so the host's tests need nothing of the
// module-side layer. It registers two commands; the first opens a dialog whose worker thread posts core
// messages. Everything it sees it prints to the host's console, which is what the tests read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ge_host_table.h"

namespace {

// The host table stored by Load. Every helper calls through it, so nothing here may run before
// GE_ACTION_LOAD.
const GeHostTable* g_host = nullptr;
// Cut from the load path at its last '/'; BuildLayout appends /res/banner.png to it.
std::string g_folder;  // the module's folder

// The same ids the tests use; kUnknownCommand is never registered.
constexpr int32_t kDialogCommand = 1000001;
constexpr int32_t kPlainCommand = 1000002;
constexpr int32_t kUnknownCommand = 465001801;
constexpr int32_t kMainGroup = 1000;
constexpr int32_t kAddressLabel = 1001;
constexpr int32_t kAddressField = 1002;
constexpr int32_t kStrengthSlider = 1003;
constexpr int32_t kStartButton = 1004;
constexpr int32_t kFolderField = 1005;
constexpr int32_t kAskButton = 1006;
constexpr int32_t kBanner = 1007;
constexpr int32_t kListGroup = 1100;
constexpr int32_t kRefreshItem = 2001;
// Core message ids the worker posts: progress carries the step and the total, then done carries
// zeros.
constexpr int32_t kProgressMessage = 5001;
constexpr int32_t kDoneMessage = 5002;
constexpr int32_t kProgressSteps = 100;

void Print(const std::string& line) { g_host->console_print(line.c_str()); }

// Copies a host-owned text and hands it back with text_free; nullptr yields an empty string.
std::string TakeText(char* text) {
  std::string copy = text != nullptr ? text : "";
  g_host->text_free(text);
  return copy;
}

// The worker reports through the GUI thread's queue only: it touches no dialog.
void WorkerBody(void* /*user*/) {
  // Posts step i with the total as the second value, so the dialog sees "core 5001 0 100" through
  // "core 5001 99 100".
  for (int32_t i = 0; i < kProgressSteps; ++i) g_host->post_core_message(kProgressMessage, i, kProgressSteps);
  // The redraw is requested before the done message is posted.
  g_host->request_redraw(0);
  g_host->post_core_message(kDoneMessage, 0, 0);
}
// Break always answers 0, and the body never asks it.
int32_t WorkerBreak(void* /*user*/) { return 0; }
const char* WorkerName(void* /*user*/) { return "test worker"; }
const GeThreadCallbacks kWorkerCallbacks = {WorkerBody, WorkerBreak, WorkerName};

// Per-command state. Both pointers start null and are made on first use; DialogDestroy frees them
// and the struct.
struct TestDialog {
  GeHostDialog* dialog = nullptr;
  GeHostThread* worker = nullptr;
};

// Runs on GE_MSG_LAYOUT. Elements go into the innermost open group, so List nests inside Main and
// every group_begin needs its group_end.
void BuildLayout(TestDialog& d) {
  GeHostDialog* h = d.dialog;
  g_host->dialog_set_title(h, "Host Test");
  g_host->menu_clear(h);
  g_host->menu_begin_sub(h, "File");
  g_host->menu_add_item(h, kRefreshItem, "Refresh list");
  g_host->menu_end_sub(h);
  g_host->menu_finish(h);
  g_host->group_begin(h, kMainGroup, GE_LAYOUT_SCALEFIT_H, 1, 0, "Main", 0, 0, 0);
  g_host->group_set_border(h, 4, 4, 4, 4);
  g_host->add_label(h, kAddressLabel, GE_LAYOUT_LEFT, 0, 0, "Address", 0);
  g_host->add_text_field(h, kAddressField, GE_LAYOUT_SCALEFIT_H, 200, 0, 0);
  g_host->add_slider_field(h, kStrengthSlider, GE_LAYOUT_SCALEFIT_H, 0, 0);
  // Freed right after add_custom_element, so the element cannot keep pointing at this settings
  // object.
  GeHostSettings* settings = g_host->settings_new(0);
  g_host->settings_set_bool(settings, GE_KEY_PATH_SELECTS_FOLDER, 1);
  g_host->settings_set_text(settings, GE_KEY_TOOLTIP, "Pick a \"folder\"");
  g_host->add_custom_element(h, kFolderField, GE_GUI_PATH_FIELD, "Folder", GE_LAYOUT_SCALEFIT_H, 100, 12,
                             settings);
  g_host->settings_free(settings);
  GeHostElement* banner =
      g_host->add_custom_element(h, kBanner, GE_GUI_IMAGE_BUTTON, "Banner", 0, 64, 16, nullptr);
  // The result of element_set_image is printed as "banner N" for the tests to read.
  const int32_t shown = g_host->element_set_image(banner, (g_folder + "/res/banner.png").c_str(), 0);
  Print("banner " + std::to_string(shown));
  g_host->add_push_button(h, kStartButton, GE_LAYOUT_LEFT, 80, 0, "Start");
  g_host->add_push_button(h, kAskButton, GE_LAYOUT_LEFT, 80, 0, "Ask");
  g_host->add_horizontal_rule(h, 0, GE_LAYOUT_SCALEFIT_H);
  g_host->group_begin(h, kListGroup, GE_LAYOUT_SCALEFIT_H, 1, 0, "List", 0, 0, 0);
  // The placeholder takes kListGroup + 1, the first id RefreshList reuses.
  g_host->add_label(h, kListGroup + 1, GE_LAYOUT_LEFT, 0, 0, "(empty)", 0);
  g_host->group_end(h);
  // Closes List, then Main.
  g_host->group_end(h);
}

// One label a comma-separated part of the address field, in place of the list's content.
void RefreshList(TestDialog& d) {
  const std::string text = TakeText(g_host->field_get_text(d.dialog, kAddressField));
  g_host->group_clear(d.dialog, kListGroup);
  int32_t id = kListGroup + 1;
  size_t start = 0;
  // start <= size makes an empty text or a trailing comma still yield a final label. For
  // "alpha,beta": the comma at 5 gives "alpha" and start 6; no further comma gives end 10 and
  // "beta"; start 11 ends the loop.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    g_host->add_label(d.dialog, id++, GE_LAYOUT_LEFT, 0, 0, text.substr(start, end - start).c_str(), 0);
    // Steps past the comma. After the last part, start becomes size + 1, which ends the loop.
    start = end + 1;
  }
  // The tests see this call as refreshed=1 on the List group.
  g_host->layout_refresh(d.dialog, kListGroup);
}

// Prints every action with its qualifier, then handles the known ids; any other id answers 0.
int32_t OnAction(TestDialog& d, int32_t id, int32_t qualifier) {
  Print("action " + std::to_string(id) + " " + std::to_string(qualifier));
  switch (id) {
    case kStartButton:
      // The worker is made on the first press and started again on later presses; thread_start's
      // answer becomes the action's result.
      if (d.worker == nullptr) d.worker = g_host->thread_new(&kWorkerCallbacks, &d);
      return g_host->thread_start(d.worker, GE_THREAD_ASYNC, 0);
    case kAskButton: {
      // Two boxes in a row. The printed answers let the tests check scripted and default replies.
      const int32_t first = g_host->message_box("Overwrite the file?", GE_BOX_YES_NO);
      const int32_t second = g_host->message_box("Done.", GE_BOX_PLAIN);
      Print("answers " + std::to_string(first) + " " + std::to_string(second));
      return 1;
    }
    case kRefreshItem:
      RefreshList(d);
      return 1;
    default:
      return 0;
  }
}

// Dispatches on the message id; kinds not listed here answer 1.
int32_t DialogMessage(void* user, GeHostSettings* message, GeHostSettings* /*result*/) {
  TestDialog& d = *static_cast<TestDialog*>(user);
  const int32_t kind = g_host->settings_id(message);
  switch (kind) {
    case GE_MSG_LAYOUT:
      Print("layout");
      BuildLayout(d);
      return 1;
    case GE_MSG_INIT_VALUES:
      Print("init values");
      g_host->field_set_text(d.dialog, kAddressField, "initial", 0, 0);
      g_host->field_set_float(d.dialog, kStrengthSlider, 0.5, 0, 1, 0.1, GE_FORMAT_FLOAT, 0, 1, 0, 0);
      return 1;
    case GE_MSG_CORE: {
      // Redraw requests arrive as core messages with id GE_CORE_REDRAW and print as a bare
      // "redraw". Other ids print both values, read wide so negatives keep their sign, with -1
      // when a value is absent.
      const int32_t id = g_host->settings_get_int(message, GE_KEY_CORE_ID, 0);
      if (id == GE_CORE_REDRAW) {
        Print("redraw");
      } else {
        Print("core " + std::to_string(id) + " " +
              std::to_string(g_host->settings_get_wide(message, GE_KEY_CORE_P1, -1)) + " " +
              std::to_string(g_host->settings_get_wide(message, GE_KEY_CORE_P2, -1)));
      }
      return 1;
    }
    case GE_MSG_ACTION:
      return OnAction(d, g_host->settings_get_int(message, GE_KEY_ELEMENT_ID, 0),
                      g_host->settings_get_int(message, GE_KEY_QUALIFIER, -1));
    case GE_MSG_ASK_CLOSE:
      // Typing "keep" into the address field keeps the window open.
      return TakeText(g_host->field_get_text(d.dialog, kAddressField)) == "keep" ? 1 : 0;
    case GE_MSG_DESTROY_WINDOW:
      Print("destroy window");
      return 1;
    default:
      return 1;
  }
}
const GeDialogCallbacks kDialogCallbacks = {DialogMessage};

// --- commands ---

int32_t DialogExecute(void* user, GeHostScene* /*document*/) {
  TestDialog& d = *static_cast<TestDialog*>(user);
  // The dialog is made by whichever of execute or restore comes first and is reused after that, so
  // reopening returns the same view.
  if (d.dialog == nullptr) d.dialog = g_host->dialog_new(&kDialogCallbacks, &d);
  // Opened under the command's id, which the host later uses to find the window.
  return g_host->dialog_open(d.dialog, GE_DIALOG_ASYNC, kDialogCommand, -1, -1, 300, 200, 0);
}
int32_t DialogRestore(void* user, void* layout) {
  TestDialog& d = *static_cast<TestDialog*>(user);
  if (d.dialog == nullptr) d.dialog = g_host->dialog_new(&kDialogCallbacks, &d);
  // Restores with sub id 0, which the test checks.
  return g_host->dialog_restore(d.dialog, kDialogCommand, 0, layout);
}
void DialogDestroy(void* user) {
  TestDialog* d = static_cast<TestDialog*>(user);
  g_host->thread_free(d->worker);  // waits for a body still running
  g_host->dialog_free(d->dialog);
  // Deletes the TestDialog allocated in Start, then prints its line. For a refused registration
  // the host runs this at once.
  delete d;
  Print("destroy " + std::to_string(kDialogCommand));
}
const GeCommandCallbacks kDialogCommandCallbacks = {DialogExecute, DialogRestore, DialogDestroy};

int32_t PlainExecute(void* /*user*/, GeHostScene* /*document*/) {
  // Runs an id nobody registered and prints the host's answer; execute returns 1 regardless.
  const int32_t ran = g_host->run_command(kUnknownCommand, 0);
  Print("run " + std::to_string(kUnknownCommand) + " -> " + std::to_string(ran));
  return 1;
}
// Declines every restore, so a saved layout never opens anything for this command.
int32_t PlainRestore(void* /*user*/, void* /*layout*/) { return 0; }
void PlainDestroy(void* /*user*/) { Print("destroy " + std::to_string(kPlainCommand)); }
const GeCommandCallbacks kPlainCommandCallbacks = {PlainExecute, PlainRestore, PlainDestroy};

int32_t Load(intptr_t apiVersion, const GeHostTable* table, const char* path) {
  // Refuses a table smaller than the struct this code was built against.
  if (table == nullptr || table->size < sizeof(GeHostTable)) return 0;
  g_host = table;
  const std::string file = path != nullptr ? path : "";
  // A path without '/' gives npos, and substr then keeps the whole text.
  g_folder = file.substr(0, file.rfind('/'));
  Print("load api=" + std::to_string(apiVersion) + " path=" + file);
  // Lets a test see the host refuse a module that declines its load.
  if (const char* answer = std::getenv("HOST_TEST_LOAD_ANSWER")) return std::atoi(answer);
  return 1;
}

int32_t Start() {
  GeHostImage* icon = g_host->image_new();
  g_host->image_init(icon, 2, 2, 24, 0);
  const int32_t first = g_host->register_command(kDialogCommand, "Host Test", 0, icon, "Opens the test dialog",
                                                 &kDialogCommandCallbacks, new TestDialog());
  g_host->image_free(icon);  // the icon stays the module's
  Print("register " + std::to_string(kDialogCommand) + " -> " + std::to_string(first));
  // The plain command has no icon, empty help and no user data.
  const int32_t second = g_host->register_command(kPlainCommand, "Plain", 0, nullptr, "", &kPlainCommandCallbacks,
                                                  nullptr);
  Print("register " + std::to_string(kPlainCommand) + " -> " + std::to_string(second));
  // Answers 1 even when a registration was refused.
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3) {
  switch (action) {
    case GE_ACTION_LOAD:
      // For load, the pointer arguments carry the api version, the host table and the module path,
      // in that order.
      return Load(reinterpret_cast<intptr_t>(p1), static_cast<const GeHostTable*>(p2), static_cast<const char*>(p3));
    case GE_ACTION_START:
      return Start();
    case GE_ACTION_MESSAGE:
      // The message value arrives as a pointer and is printed as its integer.
      Print("message " + std::to_string(reinterpret_cast<intptr_t>(p1)));
      return 1;
    case GE_ACTION_END:
      Print("end");
      return 1;
    default:
      // Any other action answers 0.
      return 0;
  }
}
