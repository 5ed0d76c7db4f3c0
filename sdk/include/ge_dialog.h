// Dialogs built in code. Everything here runs on the host's GUI thread.
#pragma once
#include <cstdint>
#include "ge_general.h"
#include "ge_string.h"

using GeElement = GeHostElement;
constexpr int32_t DLG_TYPE_ASYNC = GE_DIALOG_ASYNC;
// Layout flags: fill the width, align left, align left and top, centred.
constexpr int32_t LAYOUT_SCALEFIT_H = GE_LAYOUT_SCALEFIT_H;
constexpr int32_t LAYOUT_LEFT = GE_LAYOUT_LEFT;
constexpr int32_t LAYOUT_LEFT_TOP = GE_LAYOUT_LEFT_TOP;
constexpr int32_t LAYOUT_CENTER = GE_LAYOUT_CENTER;

// A dialog window. The host reaches the object through the user data of its dialog handle (this object),
// so the object MUST NOT move; it is constructed in place and lives as long as its owner.
class GeDialog {
 public:
  GeDialog();  // obtains the host dialog handle
  virtual ~GeDialog();  // releases it (an open window closes without further messages)
  // Operations the host's dispatch calls, in slot order.
  virtual bool BuildLayout();                                           // 'bINI'
  virtual bool InitGadgets();                                           // 'bVIN'
  virtual bool OnCoreMessage(int32_t id, const GeSettings& message);    // 'MciM'/'sync'
  virtual bool OnAction(int32_t id, const GeSettings& message);         // 'bACT'
  virtual bool OnAskClose();                                            // 'chkc'; true keeps it open
  virtual bool OnTimer(const GeSettings& message);                      // 10020
  virtual void OnDestroyWindow();                                       // 'dsty'
  virtual int32_t OnDialogMessage(const GeSettings& message, GeSettings& result);  // every message
  // The host's own versions, for overrides to end with.
  int32_t DispatchDialogMessage(const GeSettings& message, GeSettings& result);
  bool BaseOnCoreMessage(int32_t id, const GeSettings& message);

  bool OpenWindow(int32_t type, int32_t pluginId, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t subId);
  bool RestoreWindowLayout(int32_t pluginId, int32_t subId, void* layoutData);
  bool CloseWindow();
  void SetWindowTitle(const GeString& title);
  void ClearMenuBar();
  void BeginSubMenu(const GeString& title);
  void AddMenuItem(int32_t id, const GeString& text);
  void EndSubMenu();
  void FinishMenuBar();
  bool BeginGroup(int32_t id, int32_t flags, int32_t columns, int32_t rows, const GeString& title,
                  int32_t groupFlags, int32_t width, int32_t height);
  bool EndGroup();
  void SetGroupBorder(int32_t left, int32_t top, int32_t right, int32_t bottom);
  bool AddPushButton(int32_t id, int32_t flags, int32_t width, int32_t height, const GeString& text);
  bool AddLabel(int32_t id, int32_t flags, int32_t width, int32_t height, const GeString& text, int32_t border);
  bool AddTextField(int32_t id, int32_t flags, int32_t width, int32_t height, int32_t editFlags);
  bool AddSliderField(int32_t id, int32_t flags, int32_t width, int32_t height);
  bool AddHorizontalRule(int32_t width, int32_t flags);
  GeElement* AddCustomElement(int32_t id, int32_t guiType, const GeString& name, int32_t flags,
                              int32_t minWidth, int32_t minHeight, const GeSettings& settings);
  bool ClearGroup(int32_t id);
  bool RefreshLayout(int32_t id);
  bool SetIntField(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step);
  bool SetFloatField(int32_t id, double value, double min, double max, double step, int32_t format,
                     double min2, double max2, bool quadratic, int32_t tristate);
  bool SetTextField(int32_t id, const GeString& text, int32_t flags, int32_t tristate);
  bool GetFloatField(int32_t id, double& value);
  bool GetTextField(int32_t id, GeString& text);

  GeDialog(const GeDialog&) = delete;
  GeDialog& operator=(const GeDialog&) = delete;
  GeHostDialog* Handle() const { return handle_; }
 private:
  GeHostDialog* handle_;
};

// Sets the picture of an image element; false for a null element or a picture that can't be shown.
bool SetButtonImage(GeElement* element, const GePath& picture, int32_t flag);
