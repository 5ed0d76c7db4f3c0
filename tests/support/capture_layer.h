// For tests that link the plug-in's code statically: the layer gets a headless host's table by a direct
// call of c4d_main, as the host would make it on loading the module, and gives it back at the end.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ge_sdk.h"
#include "headless_host.h"

extern "C" int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3);

namespace orvanta_test {

// Loads the statically linked layer with the host's table; Unload ends it. One at a time per process, like
// the host itself.
class StaticLayer {
 public:
  // True when the layer took the table.
  bool Load(const hh::HeadlessHost& host) {
    modulePath_ = std::string(ORVANTA_PLUGIN_DIR) + "/OrvantaHDR.so";
    loaded_ = c4d_main(GE_ACTION_LOAD, reinterpret_cast<void*>(static_cast<intptr_t>(GE_HOST_API_VERSION)),
                       const_cast<void*>(static_cast<const void*>(host.Table())),
                       const_cast<char*>(modulePath_.c_str())) == GE_ENTRY_DONE;
    return loaded_;
  }
  void Unload() {
    if (loaded_) c4d_main(GE_ACTION_END, nullptr, nullptr, nullptr);
    loaded_ = false;
  }

 private:
  std::string modulePath_;
  bool loaded_ = false;
};

// 8-bit text in encoding 0, as the plug-in's literals and the example addresses are stored.
inline GeString Latin1(const std::string& bytes) {
  GeString s;
  SetText(s, bytes.c_str(), static_cast<int32_t>(bytes.size()), GE_ENCODING_LATIN1);
  return s;
}

// Latin-1 bytes as the UTF-8 text the host records on its console.
inline std::string Utf8OfLatin1(const std::string& bytes) { return ToUtf8(Latin1(bytes)); }

}  // namespace orvanta_test
