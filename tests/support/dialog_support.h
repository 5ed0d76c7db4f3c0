// Helpers for tests of the main dialog and the plug-in entry: a copy of the built plug-in folder that a
// test may change (marker file, resources) without touching the shared build output, small file helpers,
// and look-ups in a dialog's layout tree.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "headless_host.h"
#include "plugin_fixture.h"

namespace orvanta_test {

// A private copy of the built plug-in folder (module and res/) under `parent`.
inline fs::path CopyPluginFolder(const fs::path& parent) {
  const fs::path copy = parent / "OrvantaHDR";
  fs::copy(ORVANTA_PLUGIN_DIR, copy, fs::copy_options::recursive);
  return copy;
}

// PluginTest that loads a copy of the plug-in folder, which a test may change before LoadCopy().
class CopiedPluginTest : public PluginTest {
 protected:
  void SetUp() override {
    loadAndStart = false;
    PluginTest::SetUp();
    plugin = CopyPluginFolder(work);
  }

  // Loads and starts the module from the copy; false (with the reason in the failure) when it can't.
  ::testing::AssertionResult LoadCopy() {
    std::string error;
    if (!host->Load(plugin.string(), error)) return ::testing::AssertionFailure() << "load: " << error;
    const int32_t started = host->Start();
    if (started != 1) return ::testing::AssertionFailure() << "start answered " << started;
    return ::testing::AssertionSuccess();
  }

  fs::path plugin;
};

// --- the layout tree ---

inline void VisitLayout(const hh::LayoutNode& node, const std::function<void(const hh::LayoutNode&)>& visit) {
  visit(node);
  for (const auto& child : node.children) VisitLayout(child, visit);
}

inline int CountNodes(const hh::LayoutNode& root, const std::string& kind, int32_t id) {
  int count = 0;
  VisitLayout(root, [&](const hh::LayoutNode& node) {
    if (node.kind == kind && node.id == id) ++count;
  });
  return count;
}

inline int CountId(const hh::LayoutNode& root, int32_t id) {
  int count = 0;
  VisitLayout(root, [&](const hh::LayoutNode& node) {
    if (node.kind != "dialog" && node.id == id) ++count;
  });
  return count;
}

// The value a custom element holds for a settings key, or "<absent>".
inline std::string SettingOf(const hh::LayoutNode& node, int32_t key) {
  for (const auto& entry : node.settings)
    if (entry.first == key) return entry.second;
  return "<absent>";
}

inline bool IsTrueText(const std::string& value) { return value == "1" || value == "true"; }
inline bool IsFalseText(const std::string& value) { return value == "0" || value == "false"; }

}  // namespace orvanta_test
