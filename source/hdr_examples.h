// The example browser: 24 known panoramas in four categories, handed to the main dialog on a click.
#pragma once
#include <cstdint>
#include "ge_sdk.h"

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

struct ExampleRow {
  int32_t id;
  int32_t category;
  const char* title;
  const char* thumbnail;  // file in res/hdr
};
extern const ExampleRow ExampleTable[24];

class MainDialog2 : public GeDialog {
 public:
  bool BuildLayout() override;
  bool InitGadgets() override;
  bool OnAction(int32_t id, const GeSettings& message) override;
  virtual bool FillThumbnails(int32_t category);
};

class Orvanta_HDR_ExampleS : public CommandData {
 public:
  MainDialog2 dialog;
  bool OnExecute(GeScene* document) override;
  bool OnRestoreLayout(void* layoutData) override;
};

int32_t RegisterExampleBrowser();
