// Dialogs: the host delivers every message through one callback with `user` = the GeDialog.
#include "ge_dialog.h"

#include "ge_host_text.h"

namespace {

// The host's containers are borrowed for the call only.
int32_t MessageTrampoline(void* user, GeHostSettings* message, GeHostSettings* result) {
  // Exceptions from overrides must not cross into the host's C callback, so any exception becomes
  // a 0 reply.
  try {
    // Both containers are wrapped with owned = false, so the wrappers only borrow them: the host's
    // containers stay valid after the call and are not freed here.
    const GeSettings borrowedMessage(message, false);
    GeSettings borrowedResult(result, false);
    // `user` is the `this` the constructor passed to dialog_new, so the virtual call reaches the
    // subclass's OnDialogMessage.
    return static_cast<GeDialog*>(user)->OnDialogMessage(borrowedMessage, borrowedResult);
  } catch (...) {
    return 0;
  }
}

// Lives as long as the module, so it outlives every dialog handle made with it.
const GeDialogCallbacks kDialogCallbacks = {MessageTrampoline};

}  // namespace

// Registering `this` as user data is why the object must stay in place: a moved object would leave
// the host calling through a stale pointer.
GeDialog::GeDialog() : handle_(GeHost()->dialog_new(&kDialogCallbacks, this)) {}

GeDialog::~GeDialog() {
  // The null check lets a dialog whose handle was never obtained be destroyed without calling the
  // host.
  if (handle_ != nullptr) GeHost()->dialog_free(handle_);
}

bool GeDialog::BuildLayout() { return true; }
bool GeDialog::InitGadgets() { return true; }
// Unless overridden, core messages fall through to BaseOnCoreMessage, which accepts them with
// true.
bool GeDialog::OnCoreMessage(int32_t id, const GeSettings& message) { return BaseOnCoreMessage(id, message); }
bool GeDialog::OnAction(int32_t /*id*/, const GeSettings& /*message*/) { return true; }
// Returning false lets the window close; an override returns true to keep it open.
bool GeDialog::OnAskClose() { return false; }
bool GeDialog::OnTimer(const GeSettings& /*message*/) { return true; }
void GeDialog::OnDestroyWindow() {}
// This hook sees every message first; an override that handles some kinds should end with
// DispatchDialogMessage so the remaining kinds still reach their own handlers.
int32_t GeDialog::OnDialogMessage(const GeSettings& message, GeSettings& result) {
  return DispatchDialogMessage(message, result);
}
bool GeDialog::BaseOnCoreMessage(int32_t /*id*/, const GeSettings& /*message*/) { return true; }

// Routes on the message's id and turns each handler's bool into 1 or 0; `result` is not touched.
// For example, an action message whose KEY_ELEMENT_ID is 1001 calls OnAction(1001, message), and a
// message missing that key gives id 0.
int32_t GeDialog::DispatchDialogMessage(const GeSettings& message, GeSettings& /*result*/) {
  const int32_t kind = SettingsId(message);
  switch (kind) {
    case MSG_LAYOUT:
      return BuildLayout() ? 1 : 0;
    case MSG_INIT_VALUES:
      return InitGadgets() ? 1 : 0;
    case MSG_CORE:
    // Core and sync messages share one handler; the core id comes from KEY_CORE_ID, with 0 when
    // the key is absent.
    case MSG_SYNC:
      return OnCoreMessage(GetIntKey(message, KEY_CORE_ID, 0), message) ? 1 : 0;
    case MSG_ACTION:
      return OnAction(GetIntKey(message, KEY_ELEMENT_ID, 0), message) ? 1 : 0;
    case MSG_ASK_CLOSE:
      return OnAskClose() ? 1 : 0;
    case MSG_TIMER:
      return OnTimer(message) ? 1 : 0;
    case MSG_DESTROY_WINDOW:
      OnDestroyWindow();
      // The destroy notice always replies 1, whatever OnDestroyWindow does.
      return 1;
    default:
      // Kinds without a handler reply 1 and call nothing.
      return 1;
  }
}

bool GeDialog::OpenWindow(int32_t type, int32_t pluginId, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t subId) {
  // Like the other forwards below, this turns the host's nonzero success into true.
  return GeHost()->dialog_open(handle_, type, pluginId, x, y, width, height, subId) != 0;
}

bool GeDialog::RestoreWindowLayout(int32_t pluginId, int32_t subId, void* layoutData) {
  return GeHost()->dialog_restore(handle_, pluginId, subId, layoutData) != 0;
}

bool GeDialog::CloseWindow() { return GeHost()->dialog_close(handle_) != 0; }

// The temporary from ToUtf8 lives until the end of the full expression, so its c_str stays valid
// for the whole host call.
void GeDialog::SetWindowTitle(const GeString& title) { GeHost()->dialog_set_title(handle_, ToUtf8(title).c_str()); }

void GeDialog::ClearMenuBar() { GeHost()->menu_clear(handle_); }

void GeDialog::BeginSubMenu(const GeString& title) { GeHost()->menu_begin_sub(handle_, ToUtf8(title).c_str()); }

void GeDialog::AddMenuItem(int32_t id, const GeString& text) {
  GeHost()->menu_add_item(handle_, id, ToUtf8(text).c_str());
}

void GeDialog::EndSubMenu() { GeHost()->menu_end_sub(handle_); }

void GeDialog::FinishMenuBar() { GeHost()->menu_finish(handle_); }

bool GeDialog::BeginGroup(int32_t id, int32_t flags, int32_t columns, int32_t rows, const GeString& title,
                          int32_t groupFlags, int32_t width, int32_t height) {
  return GeHost()->group_begin(handle_, id, flags, columns, rows, ToUtf8(title).c_str(), groupFlags, width,
                               height) != 0;
}

bool GeDialog::EndGroup() { return GeHost()->group_end(handle_) != 0; }

void GeDialog::SetGroupBorder(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  GeHost()->group_set_border(handle_, left, top, right, bottom);
}

bool GeDialog::AddPushButton(int32_t id, int32_t flags, int32_t width, int32_t height, const GeString& text) {
  return GeHost()->add_push_button(handle_, id, flags, width, height, ToUtf8(text).c_str()) != 0;
}

bool GeDialog::AddLabel(int32_t id, int32_t flags, int32_t width, int32_t height, const GeString& text,
                        int32_t border) {
  return GeHost()->add_label(handle_, id, flags, width, height, ToUtf8(text).c_str(), border) != 0;
}

bool GeDialog::AddTextField(int32_t id, int32_t flags, int32_t width, int32_t height, int32_t editFlags) {
  return GeHost()->add_text_field(handle_, id, flags, width, height, editFlags) != 0;
}

bool GeDialog::AddSliderField(int32_t id, int32_t flags, int32_t width, int32_t height) {
  return GeHost()->add_slider_field(handle_, id, flags, width, height) != 0;
}

bool GeDialog::AddHorizontalRule(int32_t width, int32_t flags) {
  return GeHost()->add_horizontal_rule(handle_, width, flags) != 0;
}

GeElement* GeDialog::AddCustomElement(int32_t id, int32_t guiType, const GeString& name, int32_t flags,
                                      int32_t minWidth, int32_t minHeight, const GeSettings& settings) {
  // The element pointer comes straight from the host; SetButtonImage refuses it if it is null.
  return GeHost()->add_custom_element(handle_, id, guiType, ToUtf8(name).c_str(), flags, minWidth, minHeight,
                                      settings.Handle());
}

bool GeDialog::ClearGroup(int32_t id) { return GeHost()->group_clear(handle_, id) != 0; }

bool GeDialog::RefreshLayout(int32_t id) { return GeHost()->layout_refresh(handle_, id) != 0; }

bool GeDialog::SetIntField(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step) {
  return GeHost()->field_set_int(handle_, id, value, min, max, step) != 0;
}

bool GeDialog::SetFloatField(int32_t id, double value, double min, double max, double step, int32_t format,
                             double min2, double max2, bool quadratic, int32_t tristate) {
  // The C table takes quadratic as an int, so the bool is passed as 1 or 0.
  return GeHost()->field_set_float(handle_, id, value, min, max, step, format, min2, max2, quadratic ? 1 : 0,
                                   tristate) != 0;
}

bool GeDialog::SetTextField(int32_t id, const GeString& text, int32_t flags, int32_t tristate) {
  return GeHost()->field_set_text(handle_, id, ToUtf8(text).c_str(), flags, tristate) != 0;
}

bool GeDialog::GetFloatField(int32_t id, double& value) {
  // Reading into a local leaves `value` unchanged when the host reports failure.
  double read = 0.0;
  if (GeHost()->field_get_float(handle_, id, &read) == 0) return false;
  value = read;
  return true;
}

bool GeDialog::GetTextField(int32_t id, GeString& text) {
  char* read = GeHost()->field_get_text(handle_, id);
  // A null reply means the read failed, and `text` keeps its old contents; otherwise the host's
  // buffer is handed to TakeHostText.
  if (read == nullptr) return false;
  text = TakeHostText(read);
  return true;
}

bool SetButtonImage(GeElement* element, const GePath& picture, int32_t flag) {
  // A null element is refused here, before the host is reached.
  if (element == nullptr) return false;
  return GeHost()->element_set_image(element, PathUtf8(picture).c_str(), flag) != 0;
}
