// Document wrappers; every handle is the host's and stays valid as long as the document holds it.
#include "ge_scene.h"

#include "ge_general.h"
#include "ge_host_text.h"

GeScene* GeActiveScene() { return GeHost()->active_scene(); }

bool GeMergeScene(GeScene* scene, const GePath& file, int32_t flags) {
  // SCENE_MERGE_HOST_FLAG is always ORed into the caller's flags, so callers cannot merge without
  // it.
  return GeHost()->merge_scene(scene, PathUtf8(file).c_str(), flags | SCENE_MERGE_HOST_FLAG) != 0;
}

GeMaterial* FindMaterialByName(GeScene* scene, const GeString& name) {
  // The name goes to the host as UTF-8; code points that cannot be encoded are sent as U+FFFD.
  return GeHost()->find_material(scene, ToUtf8(name).c_str());
}

GeChannel* GetMaterialChannel(GeMaterial* material, int32_t channel) {
  return GeHost()->material_channel(material, channel);
}

GeSceneNode* ChannelShader(GeChannel* channel) { return GeHost()->channel_shader(channel); }

int32_t NodeTypeId(const GeSceneNode* node) { return GeHost()->node_type(node); }

GeValue* NewValue() { return GeHost()->value_new(); }

void SetPathValue(GeValue* value, const GePath& path) { GeHost()->value_set_path(value, PathUtf8(path).c_str()); }

// The caller's variable is cleared even when it was already null, so freeing twice is harmless.
void FreeValue(GeValue*& value) {
  if (value != nullptr) GeHost()->value_free(value);
  value = nullptr;
}

bool SetNodeParameter(GeSceneNode* node, const GeParamId& id, const GeValue* value, int32_t flags) {
  // Only id.Id() crosses to the host; nothing else in GeParamId is passed on.
  return GeHost()->node_set_parameter(node, id.Id(), value, flags) != 0;
}

bool SendNodeMessage(GeSceneNode* node, int32_t message, void* data) {
  return GeHost()->node_send_message(node, message, data) != 0;
}

// a and b are passed through unchanged.
void UpdateMaterial(GeMaterial* material, int32_t a, int32_t b) { GeHost()->material_update(material, a, b); }
