// Shared pieces of the host's tests: a fresh host per test with a temporary folder, and a dialog made
// straight through the table that records every message it gets.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ge_host_table.h"
#include "headless_host.h"
#include "orvanta_testing/temp_folder.h"

namespace host_test {

namespace fs = std::filesystem;

// Takes a host text (the caller's, released with text_free).
inline std::string TakeText(const GeHostTable& table, char* text) {
  std::string copy = text != nullptr ? text : "";
  table.text_free(text);
  return copy;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.empty()); }

  orvanta_testing::TempFolder scratchFolder{"host"};
  const fs::path& scratch = scratchFolder.path();
  hh::HeadlessHost host;
  const GeHostTable& t = *host.Table();
};

// One message as the dialog saw it.
struct SeenMessage {
  int32_t kind = 0;
  int32_t coreId = 0;
  intptr_t coreIdWide = 0;  // the same key read as a wide value
  intptr_t p1 = 0;
  intptr_t p2 = 0;
  int32_t elementId = 0;
  int32_t qualifier = 0;
};

// A dialog driven by the test itself. `layout` builds the window on 'bINI'; `answer` gives the result of
// each message (default 1).
struct RecordingDialog {
  explicit RecordingDialog(const GeHostTable& table) : t(table), dialog(table.dialog_new(&kCallbacks, this)) {}
  ~RecordingDialog() { t.dialog_free(dialog); }
  RecordingDialog(const RecordingDialog&) = delete;
  RecordingDialog& operator=(const RecordingDialog&) = delete;

  int32_t Open(int32_t pluginId) { return t.dialog_open(dialog, 20, pluginId, -1, -1, 0, 0, 0); }
  std::vector<int32_t> Kinds() const {
    std::vector<int32_t> kinds;
    for (const auto& m : seen) kinds.push_back(m.kind);
    return kinds;
  }

  const GeHostTable& t;
  GeHostDialog* dialog;
  std::vector<SeenMessage> seen;
  std::function<void(RecordingDialog&)> layout;
  std::function<int32_t(const SeenMessage&)> answer;

 private:
  static int32_t Message(void* user, GeHostSettings* message, GeHostSettings* /*result*/) {
    auto& self = *static_cast<RecordingDialog*>(user);
    const GeHostTable& t = self.t;
    SeenMessage m;
    m.kind = t.settings_id(message);
    m.coreId = t.settings_get_int(message, GE_KEY_CORE_ID, 0);
    m.coreIdWide = t.settings_get_wide(message, GE_KEY_CORE_ID, 0);
    m.p1 = t.settings_get_wide(message, GE_KEY_CORE_P1, 0);
    m.p2 = t.settings_get_wide(message, GE_KEY_CORE_P2, 0);
    m.elementId = t.settings_get_int(message, GE_KEY_ELEMENT_ID, 0);
    m.qualifier = t.settings_get_int(message, GE_KEY_QUALIFIER, 0);
    self.seen.push_back(m);
    if (m.kind == GE_MSG_LAYOUT && self.layout) self.layout(self);
    return self.answer ? self.answer(m) : 1;
  }
  static constexpr GeDialogCallbacks kCallbacks = {Message};
};

}  // namespace host_test
