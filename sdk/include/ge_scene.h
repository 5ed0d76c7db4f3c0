// The host's open document: materials, their channels and shader nodes. GUI thread.
#pragma once
#include <cstdint>
#include "ge_host_table.h"
#include "ge_string.h"

using GeScene = GeHostScene;
using GeSceneNode = GeHostNode;
using GeMaterial = GeHostNode;  // a material is a node: it takes node messages
using GeChannel = GeHostChannel;
using GeValue = GeHostValue;

constexpr int32_t SCENE_MERGE_HOST_FLAG = GE_MERGE_HOST_FLAG;  // added to every merge's flags
constexpr int32_t PARAMETER_BITMAP_PATH = GE_PARAMETER_BITMAP_PATH;

class GeParamId {
 public:
  explicit GeParamId(int32_t id) : id_(id) {}
  int32_t Id() const { return id_; }
 private:
  int32_t id_;
};

GeScene* GeActiveScene();
bool GeMergeScene(GeScene* scene, const GePath& file, int32_t flags);
GeMaterial* FindMaterialByName(GeScene* scene, const GeString& name);
GeChannel* GetMaterialChannel(GeMaterial* material, int32_t channel);
GeSceneNode* ChannelShader(GeChannel* channel);
int32_t NodeTypeId(const GeSceneNode* node);
GeValue* NewValue();
void SetPathValue(GeValue* value, const GePath& path);
void FreeValue(GeValue*& value);
bool SetNodeParameter(GeSceneNode* node, const GeParamId& id, const GeValue* value, int32_t flags);
bool SendNodeMessage(GeSceneNode* node, int32_t message, void* data);
void UpdateMaterial(GeMaterial* material, int32_t a, int32_t b);
