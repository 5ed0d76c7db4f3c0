// The objects behind the document handles, shared by the document and its table entries.
//
// The handle types are defined at global scope because the C header declares them there. Materials and
// shaders are both nodes. Handles are addresses of heap objects owned by the document.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct GeHostChannel;

struct GeHostNode {
  bool isMaterial = false;
  std::string name;
  int32_t type = 0;                                      // shaders only
  std::map<int32_t, std::string> parameters;             // shaders only: id -> value as text
  std::vector<std::unique_ptr<GeHostChannel>> channels;  // materials only
};

struct GeHostChannel {
  int32_t id = 0;
  std::unique_ptr<GeHostNode> shader;  // null: an empty channel
};

struct GeHostValue {
  bool isPath = false;
  std::string text;
};

namespace hh::scene {
struct SceneObject {
  std::string name;
  std::string type;
  std::string material;  // a material's name; "" for none
};
}  // namespace hh::scene

struct GeHostScene {
  std::vector<hh::scene::SceneObject> objects;
  std::vector<std::unique_ptr<GeHostNode>> materials;
};

namespace hh::scene {

// Reads a whole scene file into `out`; on failure `error` says why and `out` is unspecified. Every field
// is checked, so a bad file never half-loads.
bool ReadSceneFile(const std::string& path, GeHostScene& out, std::string& error);

}  // namespace hh::scene
