// A dialog the module made: its window state, layout tree, menus and gadget values. GUI thread only.
//
// Every message reaches the module through the dialog's one `message` callback. A callback may free the
// dialog (dialog_free) or any other, so after each delivery the host finds the dialog again by serial
// before touching it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_impl.h"

struct GeHostDialog final : public hh::DialogView {
  GeHostDialog(hh::HeadlessHost::Impl& host, uint64_t serial, const GeDialogCallbacks* callbacks, void* user);
  ~GeHostDialog() override;

  // DialogView
  bool IsOpen() const override { return open_; }
  int32_t PluginId() const override { return pluginId_; }
  int32_t SubId() const override { return subId_; }
  std::string Title() const override { return title_; }
  const hh::LayoutNode& Layout() const override;
  const std::vector<hh::MenuNode>& Menus() const override { return menus_; }
  std::string LayoutText() const override;
  std::string Text(int32_t id) const override;
  double Float(int32_t id) const override;
  hh::FloatSettings FloatSettingsOf(int32_t id) const override;
  hh::WindowPlacement Placement() const override { return placement_; }
  bool HasGadget(int32_t id) const override { return FindGadget(id) != nullptr; }
  void SetText(int32_t id, const std::string& utf8) override;
  void SetFloat(int32_t id, double value) override;
  int32_t Press(int32_t id, int32_t qualifier) override;
  void Close() override;

  uint64_t Serial() const { return serial_; }
  void MarkChanged() { snapshotValid_ = false; }  // a node changed through its element handle

  // The module's side (the table entries).
  int32_t OpenWindow(int32_t pluginId, int32_t subId);
  void RequestPlacement(const hh::WindowPlacement& placement) { placement_ = placement; }
  int32_t CloseWindow();  // the plug-in's own close: 'dsty', then closed
  void CloseSilently();   // no messages
  void DeliverCore(int32_t id, intptr_t p1, intptr_t p2);  // a queued core message or redraw
  void SetTitle(const std::string& title) { title_ = title; }
  void MenuClear();
  void MenuBeginSub(const std::string& title);
  void MenuAddItem(int32_t id, const std::string& text);
  void MenuEndSub();
  void MenuFinish() {}
  int32_t GroupBegin(int32_t id, int32_t flags, int32_t columns, int32_t rows, const std::string& title,
                     int32_t groupFlags, int32_t width, int32_t height);
  int32_t GroupEnd();
  void GroupSetBorder(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t GroupClear(int32_t id);
  int32_t LayoutRefresh(int32_t id);
  GeHostElement* Add(const std::string& kind, int32_t id, int32_t flags, int32_t width, int32_t height,
                     const std::string& text);
  GeHostElement* AddCustom(int32_t id, int32_t guiType, const std::string& name, int32_t flags,
                           int32_t minWidth, int32_t minHeight, const GeHostSettings* settings);
  int32_t SetIntValue(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step);
  int32_t SetFloatValue(int32_t id, double value, double min, double max, double step, int32_t format,
                        double min2, double max2, int32_t quadratic, int32_t tristate);
  int32_t GetFloatValue(int32_t id, double* value) const;
  int32_t SetTextValue(int32_t id, const std::string& text);
  bool GetTextValue(int32_t id, std::string& text) const;

 private:
  struct GadgetValue {
    bool hasText = false;
    std::string text;
    double value = 0, min = 0, max = 0, step = 0;
    int32_t format = 0;
    double min2 = 0, max2 = 0;
    int32_t quadratic = 0, tristate = 0;
  };

  // Delivers one message of `kind` while the window is open; 0 when it is closed.
  int32_t Deliver(int32_t kind, const std::function<void(GeHostSettings&)>& fill);
  bool StillHere() const;  // this dialog survived the last delivery
  void ResetLayout();
  GeHostElement* Current();
  GeHostElement* FindGroup(int32_t id) const;
  const GeHostElement* FindGadget(int32_t id) const;
  void Forget(const GeHostElement& subtree);  // drops element handles and values below and at a node
  void Changed() { MarkChanged(); }

  hh::HeadlessHost::Impl& host_;
  const uint64_t serial_;
  const GeDialogCallbacks* callbacks_;
  void* user_;
  bool open_ = false;
  int32_t pluginId_ = 0;
  int32_t subId_ = 0;
  hh::WindowPlacement placement_;
  std::string title_;
  std::unique_ptr<GeHostElement> root_;
  GeHostElement* base_ = nullptr;             // where adds go with no group open: the root or a cleared group
  std::vector<GeHostElement*> openGroups_;    // group_begin .. group_end, innermost last
  std::vector<hh::MenuNode> menus_;
  std::vector<size_t> openMenus_;             // indexes into menus_
  std::map<int32_t, GadgetValue> values_;
  mutable hh::LayoutNode snapshot_;
  mutable bool snapshotValid_ = false;
};
