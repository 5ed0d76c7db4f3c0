// The plug-in's ids: its commands, the gadgets and menu items of its two dialogs, and the example browser's
// categories and examples. The plug-in builds its dialogs with them; a host-side program that uses the
// dialogs as a person would (the command-line host, the capture benchmark) finds the gadgets by them.
// Plain numbers, so including this needs nothing of the module's side.
#pragma once
#include <cstdint>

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

// The example browser: its menu items and groups, the four categories (menu items, each a page of
// thumbnails), and the examples (image buttons), EXAMPLES_PER_CATEGORY a category in category order.
enum ExampleBrowserIds : int32_t {
  MENU_MORE_EXAMPLES = 9102,
  GROUP_EXAMPLES = 9103,
  GROUP_THUMBNAILS = 9104,
  CATEGORY_UNDERWATER = 9106,
  CATEGORY_NATURE = 9107,
  CATEGORY_ARCHITECTURE = 9108,
  CATEGORY_INSIDE = 9109,
  FIRST_EXAMPLE_ID = 9502,
  LAST_EXAMPLE_ID = 9525,
};
constexpr int32_t FIRST_CATEGORY_ID = CATEGORY_UNDERWATER;
constexpr int32_t LAST_CATEGORY_ID = CATEGORY_INSIDE;
constexpr int32_t EXAMPLES_PER_CATEGORY = 6;
