// The table's document entries. GUI thread only; nothing throws out of them.
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "ge_host_table.h"
#include "host_scene.h"
#include "scene_internal.h"

namespace hh::scene {
namespace {

// node_type of a material: 0, as for no node; a material is no shader.
constexpr int32_t kMaterialType = 0;

// Drops the event when no document is active, so an entry called while the host has no document
// still does its work and simply records nowhere.
void Record(Document* document, std::string what, std::string node, int32_t a, int32_t b, std::string text) {
  if (document == nullptr) return;
  document->Record(Event{std::move(what), std::move(node), a, b, std::move(text)});
}

// Scans the materials in document order and returns the first whose name matches. With two
// materials of one name, the earlier one wins; one loaded before a merge is found ahead of a
// merged one.
GeHostNode* FindMaterial(GeHostScene* scene, const char* name) {
  if (scene == nullptr || name == nullptr) return nullptr;
  for (const auto& m : scene->materials)
    if (m->name == name) return m.get();
  return nullptr;
}

// Only a material has channels, so a shader handle answers null. If two channels share an id, the
// first is returned.
GeHostChannel* MaterialChannel(GeHostNode* material, int32_t channel) {
  if (material == nullptr || !material->isMaterial) return nullptr;
  for (const auto& c : material->channels)
    if (c->id == channel) return c.get();
  return nullptr;
}

GeHostNode* ChannelShader(GeHostChannel* channel) { return channel != nullptr ? channel->shader.get() : nullptr; }

// A material answers kMaterialType whatever its type field holds, so only shaders report the type
// read from the file.
int32_t NodeType(const GeHostNode* node) {
  if (node == nullptr) return 0;
  return node->isMaterial ? kMaterialType : node->type;
}

// The nothrow form yields null on allocation failure instead of throwing out of a table entry.
GeHostValue* ValueNew() { return new (std::nothrow) GeHostValue(); }

void ValueSetPath(GeHostValue* value, const char* path) {
  if (value == nullptr) return;
  try {
    // If copying the text throws, the assignment fails before isPath is set, so the value stays
    // pathless and NodeSetParameter refuses it.
    value->text = path != nullptr ? path : "";
    value->isPath = true;
  } catch (...) {
  }
}

void ValueFree(GeHostValue* value) { delete value; }

}  // namespace

namespace entry {

GeHostScene* ActiveScene(Document* active) { return active != nullptr ? active->Handle() : nullptr; }

// Reads the whole file into a scene of its own first and touches the document only once that read
// succeeds. Objects and materials are then appended after the existing ones in file order. Returns
// 1 or 0; every failure, including a null scene or an empty path, records "merge-failed" with its
// reason.
int32_t MergeScene(Document* active, GeHostScene* scene, const char* path, int32_t flags) {
  const std::string file = path != nullptr ? path : "";
  try {
    std::string error;
    GeHostScene read;
    if (scene == nullptr) {
      error = "no document to merge into";
    } else if (file.empty()) {
      error = "no scene file named";
    } else if (ReadSceneFile(file, read, error)) {
      // Moving the owning pointers hands the merged nodes to the document, so their handles stay
      // valid after `read` is destroyed.
      for (SceneObject& o : read.objects) scene->objects.push_back(std::move(o));
      for (auto& m : read.materials) scene->materials.push_back(std::move(m));
      Record(active, "merge", file, flags, 0, "");
      return 1;
    }
    Record(active, "merge-failed", file, flags, 0, error);
  } catch (const std::exception& e) {
    Record(active, "merge-failed", file, flags, 0, e.what());
  }
  return 0;
}

// The one parameter this host models: the picture path of a shader.
int32_t NodeSetParameter(Document* active, GeHostNode* node, int32_t parameter, const GeHostValue* value,
                         int32_t /*flags*/) {
  // These refusals return before Record, so a set that fails records no event.
  if (node == nullptr || value == nullptr || node->isMaterial) return 0;
  if (parameter != GE_PARAMETER_BITMAP_PATH || !value->isPath) return 0;
  try {
    // An earlier value under the same id is overwritten.
    node->parameters[parameter] = value->text;
    Record(active, "parameter", node->name, parameter, 0, value->text);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Answers 1 for any non-null node, even with no active document, because only the event needs the
// document; `data` is not read.
int32_t NodeSendMessage(Document* active, GeHostNode* node, int32_t message, void* /*data*/) {
  if (node == nullptr) return 0;
  try {
    Record(active, "message", node->name, message, 0, "");
  } catch (...) {
  }
  return 1;
}

void MaterialUpdate(Document* active, GeHostNode* material, int32_t a, int32_t b) {
  if (material == nullptr) return;
  try {
    Record(active, "update", material->name, a, b, "");
  } catch (...) {
  }
}

void InstallHandleEntries(GeHostTable& table) {
  table.find_material = &FindMaterial;
  table.material_channel = &MaterialChannel;
  table.channel_shader = &ChannelShader;
  table.node_type = &NodeType;
  table.value_new = &ValueNew;
  table.value_set_path = &ValueSetPath;
  table.value_free = &ValueFree;
}

}  // namespace entry
}  // namespace hh::scene
