// The example browser: 24 known panoramas in four categories, handed to the main dialog on a click.
#pragma once
#include <array>
#include <cstdint>
#include "ge_sdk.h"
#include "orvanta_ids.h"

struct ExampleRow {
  int32_t id;
  int32_t category;
  const char* title;
  const char* thumbnail;  // file in res/hdr
};
extern const std::array<ExampleRow, orvanta::kExampleCount> ExampleTable;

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
