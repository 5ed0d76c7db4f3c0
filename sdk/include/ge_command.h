// Commands the module registers with the host. GUI thread.
#pragma once
#include <cstdint>
#include "ge_image.h"
#include "ge_string.h"

using GeScene = GeHostScene;

class BaseData {
 public:
  virtual ~BaseData();
};

// A menu command. The host owns a registered object and destroys it through the deleter that
// GeRegisterCommand hands it: the virtual destructor runs, then the memory goes back to GeMemFree.
// So an object MUST come from GeMemAllocTagged and be constructed in place.
class CommandData : public BaseData {
 public:
  virtual bool OnExecute(GeScene* document);
  virtual int32_t QueryState(GeScene* document);                         // host default: enabled
  virtual bool OnExecuteSub(GeScene* document, int32_t subId);           // host default: false
  virtual bool OnExecuteOption(GeScene* document, int32_t optionId);     // host default: false
  virtual bool FillSubMenu(GeScene* document);                           // host default: false
  virtual bool OnRestoreLayout(void* layoutData);
  virtual bool ScriptName(int32_t subId);                                // host default: false
  virtual bool OnHostMessage(int32_t id, void* data);                    // host default: true
};

constexpr int32_t COMMAND_INFO_HIDE_IN_MENU = GE_COMMAND_HIDE_IN_MENU;

// Registers a command; a null object fails without reaching the host. On success the host owns `object`.
bool GeRegisterCommand(int32_t id, const GeString& name, int32_t info, GeImage* icon, const GeString& help,
                       CommandData* object);

// The module's hooks, defined by the plug-in and called by c4d_main.
int32_t StartPlugin();
void EndPlugin();
bool HandlePluginMessage(int32_t id, void* data);

// Message ids HandlePluginMessage gets.
constexpr int32_t PLUGIN_MESSAGE_NONE = GE_PLUGIN_MESSAGE_NONE;
constexpr int32_t PLUGIN_MESSAGE_LOAD_RESOURCES = GE_PLUGIN_MESSAGE_LOAD_RESOURCES;
