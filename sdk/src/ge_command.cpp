// Commands: the host owns a registered CommandData and reaches it through `user`.
#include "ge_command.h"

#include "ge_general.h"

BaseData::~BaseData() = default;

bool CommandData::OnExecute(GeScene* /*document*/) { return false; }
int32_t CommandData::QueryState(GeScene* /*document*/) { return 1; }  // enabled
bool CommandData::OnExecuteSub(GeScene* /*document*/, int32_t /*subId*/) { return false; }
bool CommandData::OnExecuteOption(GeScene* /*document*/, int32_t /*optionId*/) { return false; }
bool CommandData::FillSubMenu(GeScene* /*document*/) { return false; }
bool CommandData::OnRestoreLayout(void* /*layoutData*/) { return false; }
bool CommandData::ScriptName(int32_t /*subId*/) { return false; }
bool CommandData::OnHostMessage(int32_t /*id*/, void* /*data*/) { return true; }

namespace {

int32_t ExecuteTrampoline(void* user, GeHostScene* document) {
  try {
    return static_cast<CommandData*>(user)->OnExecute(document) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t RestoreLayoutTrampoline(void* user, void* layoutData) {
  try {
    return static_cast<CommandData*>(user)->OnRestoreLayout(layoutData) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The objects come from GeMemAllocTagged with placement new, so they go back the same way.
void DestroyTrampoline(void* user) {
  auto* object = static_cast<CommandData*>(user);
  object->~CommandData();
  GeMemFree(object);
}

// Lives as long as the module; the host calls every `destroy` before the module is unloaded.
const GeCommandCallbacks kCommandCallbacks = {ExecuteTrampoline, RestoreLayoutTrampoline, DestroyTrampoline};

}  // namespace

bool GeRegisterCommand(int32_t id, const GeString& name, int32_t info, GeImage* icon, const GeString& help,
                       CommandData* object) {
  if (object == nullptr) return false;
  return GeHost()->register_command(id, ToUtf8(name).c_str(), info, icon, ToUtf8(help).c_str(),
                                    &kCommandCallbacks, object) != 0;
}
