// The hooks through which c4d_main reaches the plug-in. They hold no state: the commands belong to the
// host once registered, and the host's deleters (which wait for a running capture) end them.
#include "ge_sdk.h"
#include "hdr_examples.h"
#include "orvanta_hdr.h"

int32_t StartPlugin() {
  if (RegisterMainCommand() == 0) return 0;  // the example browser only makes sense beside the main command
  return RegisterExampleBrowser() != 0 ? 1 : 0;
}

void EndPlugin() {}

bool HandlePluginMessage(int32_t id, void* /*data*/) {
  switch (id) {
    case PLUGIN_MESSAGE_NONE:
      return true;
    case PLUGIN_MESSAGE_LOAD_RESOURCES:
      return GeLoadPluginResources(GePluginFolder());
    default:
      return false;
  }
}
