// The plug-in's ids: its commands, the gadgets and menu items of its two dialogs, and (from the example
// table) the example browser's categories and examples. The plug-in builds its dialogs with them; a
// host-side program that uses the dialogs as a person would (the command-line host, the capture benchmark)
// finds the gadgets by them. Plain numbers, so including this needs nothing of the module's side.
#pragma once
#include <cstdint>

#include "orvanta_examples.h"

// Registered with the host; each command's dialog opens under the same id.
constexpr int32_t MAIN_COMMAND_ID = 1036834;
constexpr int32_t EXAMPLES_COMMAND_ID = 1036882;

// Gadget and menu ids of the main dialog.
enum MainDialogIds : int32_t {
  GROUP_CREATE = 9002,
  BANNER = 9003,
  MENU_ABOUT = 9004,
  MENU_HELP = 9005,
  EDIT_URL = 9006,
  BUTTON_CREATE = 9007,
  BUTTON_MAP = 9008,
  BUTTON_CLEAR = 9009,
  BUTTON_SKY_RIG = 9011,
  BUTTON_EXAMPLES = 9012,
  PROGRESS = 9013,
  EDIT_HDR_NAME = 9014,
  OUTPUT_LOCATION = 9015,
  GROUP_ROW = 1001,   // every row group, also the browser's; never addressed
  LABEL_TEXT = 2001,  // every label and caption, also the browser's; never addressed
};

// The example browser's menu item and groups; its categories and examples are in orvanta_examples.h.
enum ExampleBrowserIds : int32_t {
  MENU_MORE_EXAMPLES = 9102,
  GROUP_EXAMPLES = 9103,
  GROUP_THUMBNAILS = 9104,
};
