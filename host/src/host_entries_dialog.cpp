// The table's dialog entries: each finds its dialog among the host's live ones and forwards to it.
#include <algorithm>
#include <memory>
#include <string>

#include "host_dialog.h"
#include "host_impl.h"

namespace hh {
namespace {

// Accepts a handle only if one of the host's owned dialogs has that exact address, so a freed or
// never-made pointer from the module gives null instead of being dereferenced. The search is a
// linear walk over host.dialogs.
GeHostDialog* Live(HeadlessHost::Impl& host, GeHostDialog* dialog) {
  if (dialog == nullptr) return nullptr;
  for (const auto& d : host.dialogs)
    if (d.get() == dialog) return dialog;
  return nullptr;
}

// Runs `body` on a live dialog; `fallback` for a null or unknown handle.
template <typename R, typename F>
R OnDialog(GeHostDialog* dialog, R fallback, F&& body) {
  // With no current host or an exception, WithHost yields `fallback`; a handle that Live rejects
  // yields the same `fallback`, so the module cannot tell a dead handle from a missing host.
  return WithHost(fallback, [&](HeadlessHost::Impl& host) -> R {
    GeHostDialog* live = Live(host, dialog);
    return live != nullptr ? body(*live) : fallback;
  });
}

GeHostDialog* DialogNew(const GeDialogCallbacks* callbacks, void* user) {
  return WithHost<GeHostDialog*>(nullptr, [&](HeadlessHost::Impl& host) {
    // Each dialog gets the next serial by post-increment, so two dialogs never share one; the host
    // uses that serial to find a dialog again after a callback.
    host.dialogs.push_back(std::make_unique<GeHostDialog>(host, host.nextDialogSerial++, callbacks, user));
    return host.dialogs.back().get();
  });
}

void DialogFree(GeHostDialog* dialog) {
  WithHostVoid([&](HeadlessHost::Impl& host) {
    // An unknown or already freed handle matches nothing and is ignored, so freeing twice does no
    // harm.
    auto it = std::find_if(host.dialogs.begin(), host.dialogs.end(),
                           [dialog](const std::unique_ptr<GeHostDialog>& d) { return d.get() == dialog; });
    if (it == host.dialogs.end()) return;
    // Ownership is moved out and the entry erased before CloseSilently runs, so during the close
    // Live no longer finds this dialog. The object is destroyed when `owned` leaves scope at the
    // end of the lambda.
    std::unique_ptr<GeHostDialog> owned = std::move(*it);
    host.dialogs.erase(it);
    owned->CloseSilently();
  });
}

int32_t DialogOpen(GeHostDialog* dialog, int32_t type, int32_t pluginId, int32_t x, int32_t y, int32_t width,
                   int32_t height, int32_t subId) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // The placement is stored even when the type is refused below, so Placement() still reports
    // what the module asked for.
    d.RequestPlacement({x, y, width, height});
    // Only non-modal windows: a modal one would need a loop of its own that nothing here drives.
    return type == GE_DIALOG_ASYNC ? d.OpenWindow(pluginId, subId) : 0;
  });
}

// Only the saved window being restored: layout data of the module's own making has nothing to restore.
int32_t DialogRestore(GeHostDialog* dialog, int32_t pluginId, int32_t subId, void* layoutData) {
  // The dialog opens only when `layoutData` is the very pointer the host is restoring; a null
  // `layoutData` is rejected before the comparison.
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    GeHostDialog* live = Live(host, dialog);
    if (live == nullptr || layoutData == nullptr || layoutData != host.restoring) return 0;
    return live->OpenWindow(pluginId, subId);
  });
}

int32_t DialogClose(GeHostDialog* dialog) {
  // CloseWindow sends the plug-in its close message before the window is marked closed; a dead
  // handle gives 0.
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.CloseWindow(); });
}

void DialogSetTitle(GeHostDialog* dialog, const char* title) {
  // OnDialog needs a result type, so the body returns 1, which is thrown away; the same pattern
  // recurs in every void entry below.
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.SetTitle(Str(title));
    return 1;
  });
}

void MenuClear(GeHostDialog* dialog) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.MenuClear();
    return 1;
  });
}

void MenuBeginSub(GeHostDialog* dialog, const char* title) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // Sub-menus nest: each MenuBeginSub should be matched by a MenuEndSub, which the dialog tracks
    // with its stack of open menu indexes.
    d.MenuBeginSub(Str(title));
    return 1;
  });
}

void MenuAddItem(GeHostDialog* dialog, int32_t id, const char* text) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.MenuAddItem(id, Str(text));
    return 1;
  });
}

void MenuEndSub(GeHostDialog* dialog) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.MenuEndSub();
    return 1;
  });
}

void MenuFinish(GeHostDialog* dialog) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.MenuFinish();
    return 1;
  });
}

int32_t GroupBegin(GeHostDialog* dialog, int32_t id, int32_t flags, int32_t columns, int32_t rows,
                   const char* title, int32_t groupFlags, int32_t width, int32_t height) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // The dialog's own result is passed back; 0 means a dead handle or a refusal by the dialog.
    return d.GroupBegin(id, flags, columns, rows, Str(title), groupFlags, width, height);
  });
}

int32_t GroupEnd(GeHostDialog* dialog) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.GroupEnd(); });
}

void GroupSetBorder(GeHostDialog* dialog, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.GroupSetBorder(left, top, right, bottom);
    return 1;
  });
}

int32_t GroupClear(GeHostDialog* dialog, int32_t id) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.GroupClear(id); });
}

int32_t LayoutRefresh(GeHostDialog* dialog, int32_t id) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.LayoutRefresh(id); });
}

int32_t AddPushButton(GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width, int32_t height,
                      const char* text) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // The entry reports 1 whatever Add returns, because the module gets no element handle for
    // plain gadgets.
    d.Add("button", id, flags, width, height, Str(text));
    return 1;
  });
}

int32_t AddLabel(GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width, int32_t height,
                 const char* text, int32_t border) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // The label's border value goes into the first border slot only; the element pointer returned
    // by Add is used directly.
    d.Add("label", id, flags, width, height, Str(text))->node.border[0] = border;
    return 1;
  });
}

int32_t AddTextField(GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width, int32_t height,
                     int32_t /*editFlags*/) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // The edit flags are dropped and the field starts with empty text; its value comes later
    // through FieldSetText.
    d.Add("text", id, flags, width, height, std::string());
    return 1;
  });
}

int32_t AddSliderField(GeHostDialog* dialog, int32_t id, int32_t flags, int32_t width, int32_t height) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    d.Add("slider", id, flags, width, height, std::string());
    return 1;
  });
}

int32_t AddHorizontalRule(GeHostDialog* dialog, int32_t width, int32_t flags) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    // A rule has no id and no height of its own: it is added with id 0 and height 0.
    d.Add("rule", 0, flags, width, 0, std::string());
    return 1;
  });
}

GeHostElement* AddCustomElement(GeHostDialog* dialog, int32_t id, int32_t guiType, const char* name,
                                int32_t flags, int32_t minWidth, int32_t minHeight,
                                const GeHostSettings* settings) {
  // The result type is given explicitly because a bare nullptr fallback would deduce
  // std::nullptr_t; a dead dialog gives a null element.
  return OnDialog<GeHostElement*>(dialog, nullptr, [&](GeHostDialog& d) {
    return d.AddCustom(id, guiType, Str(name), flags, minWidth, minHeight, settings);
  });
}

int32_t ElementSetImage(GeHostElement* element, const char* picturePath, int32_t /*flag*/) {
  return WithHost(0, [&](HeadlessHost::Impl& host) {
    // Only elements the host still lists as live are touched, so a handle into a cleared group
    // gives 0.
    if (element == nullptr || host.liveElements.count(element) == 0) return 0;
    const std::string path = Str(picturePath);
    hostimg::Bitmap probe;
    std::string error;
    // The path is stored even when loading fails, and an empty path is never loaded. `probe` only
    // tests that the file decodes and is then discarded.
    element->node.image = path;
    element->node.imageLoaded = !path.empty() && hostimg::LoadImageFile(path, probe, error);
    // The element does not record its owner, so every dialog's snapshot is invalidated to be sure
    // the one holding it is rebuilt.
    for (const auto& d : host.dialogs) d->MarkChanged();
    return element->node.imageLoaded ? 1 : 0;
  });
}

int32_t FieldSetInt(GeHostDialog* dialog, int32_t id, int32_t value, int32_t min, int32_t max, int32_t step) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.SetIntValue(id, value, min, max, step); });
}

int32_t FieldSetFloat(GeHostDialog* dialog, int32_t id, double value, double min, double max, double step,
                      int32_t format, double min2, double max2, int32_t quadratic, int32_t tristate) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) {
    return d.SetFloatValue(id, value, min, max, step, format, min2, max2, quadratic, tristate);
  });
}

int32_t FieldGetFloat(GeHostDialog* dialog, int32_t id, double* value) {
  // The injected FloatRead failure is checked before the handle, so while it is active even a live
  // dialog gets 0 and `value` is left untouched.
  if (WithHost(false, [](HeadlessHost::Impl& host) { return host.CallFails(HostCall::FloatRead); })) return 0;
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.GetFloatValue(id, value); });
}

int32_t FieldSetText(GeHostDialog* dialog, int32_t id, const char* text, int32_t /*flags*/,
                     int32_t /*tristate*/) {
  return OnDialog(dialog, 0, [&](GeHostDialog& d) { return d.SetTextValue(id, Str(text)); });
}

char* FieldGetText(GeHostDialog* dialog, int32_t id) {
  return OnDialog<char*>(dialog, nullptr, [&](GeHostDialog& d) -> char* {
    std::string text;
    // The text is handed to the module as a copy made by CopyText; a gadget without text gives
    // null, not an empty string.
    return d.GetTextValue(id, text) ? CopyText(text) : nullptr;
  });
}

}  // namespace

void InstallDialogEntries(GeHostTable& table) {
  // Every dialog entry of the table is assigned here; GuardEntries later wraps only the entries
  // that are non-null.
  table.dialog_new = DialogNew;
  table.dialog_free = DialogFree;
  table.dialog_open = DialogOpen;
  table.dialog_restore = DialogRestore;
  table.dialog_close = DialogClose;
  table.dialog_set_title = DialogSetTitle;
  table.menu_clear = MenuClear;
  table.menu_begin_sub = MenuBeginSub;
  table.menu_add_item = MenuAddItem;
  table.menu_end_sub = MenuEndSub;
  table.menu_finish = MenuFinish;
  table.group_begin = GroupBegin;
  table.group_end = GroupEnd;
  table.group_set_border = GroupSetBorder;
  table.group_clear = GroupClear;
  table.layout_refresh = LayoutRefresh;
  table.add_push_button = AddPushButton;
  table.add_label = AddLabel;
  table.add_text_field = AddTextField;
  table.add_slider_field = AddSliderField;
  table.add_horizontal_rule = AddHorizontalRule;
  table.add_custom_element = AddCustomElement;
  table.element_set_image = ElementSetImage;
  table.field_set_int = FieldSetInt;
  table.field_set_float = FieldSetFloat;
  table.field_get_float = FieldGetFloat;
  table.field_set_text = FieldSetText;
  table.field_get_text = FieldGetText;
}

}  // namespace hh
