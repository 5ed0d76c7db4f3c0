// The host's active document and its table entries. GUI thread only, like every document entry.
#include "host_scene.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ge_host_table.h"

using json = nlohmann::json;

// Handles are addresses of heap objects owned by the document; they stay valid until the document drops
// them (Reset, Load). Materials and shaders are both nodes.
struct GeHostNode {
  // Separates the two node kinds: MaterialChannel accepts only materials, and NodeSetParameter
  // accepts only shaders.
  bool isMaterial = false;
  std::string name;
  int32_t type = 0;                          // shaders only
  // A std::map keeps ids ascending, so ToJson writes parameters in numeric order. For example, ids
  // 10 and 2 are written as "2" then "10".
  std::map<int32_t, std::string> parameters;  // shaders only: id -> value as text
  std::vector<std::unique_ptr<GeHostChannel>> channels;  // materials only
};

struct GeHostChannel {
  int32_t id = 0;
  // ToJson omits the "shader" key for a null channel, and ReadMaterial treats a missing or
  // JSON-null shader the same way.
  std::unique_ptr<GeHostNode> shader;  // null: an empty channel
};

struct GeHostValue {
  // Only ValueSetPath sets this, so a fresh ValueNew value is refused by NodeSetParameter.
  bool isPath = false;
  std::string text;
};

namespace hh::scene {
struct SceneObject {
  std::string name;
  std::string type;
  // ToJson always writes this field, even when it is empty. The reader accepts it being absent and
  // leaves it "".
  std::string material;  // a material's name; "" for none
};
}  // namespace hh::scene

struct GeHostScene {
  std::vector<hh::scene::SceneObject> objects;
  std::vector<std::unique_ptr<GeHostNode>> materials;
};

namespace hh::scene {
namespace {

constexpr const char* kFormat = "orvanta-scene";
constexpr int64_t kVersion = 1;
// node_type of a material: 0, as for no node; a material is no shader.
constexpr int32_t kMaterialType = 0;
constexpr int32_t kPathParameter = 1000;

// One process-wide document. ActiveScene hands out its address, and node handles point into
// `materials` until LoadActiveDocument or ResetActiveDocument replaces that vector.
GeHostScene g_document;
// Grows with every Record until ClearEvents runs; Events returns a copy.
std::vector<HeadlessHost::SceneEvent> g_events;

// Appends one event. `what` names the kind (merge, merge-failed, parameter, message, update), and
// `a`, `b` and `text` carry that entry's arguments.
void Record(std::string what, std::string node, int32_t a, int32_t b, std::string text) {
  HeadlessHost::SceneEvent event;
  event.what = std::move(what);
  event.node = std::move(node);
  event.a = a;
  event.b = b;
  event.text = std::move(text);
  g_events.push_back(std::move(event));
}

// --- reading the scene format: every field is checked, so a bad file never half-loads ---

struct ReadError {
  std::string message;
};

// `where` is a dotted path, so a missing key reads like "scene.objects[2].name is missing".
const json& Member(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) throw ReadError{where + "." + key + " is missing"};
  return *it;
}

std::string Text(const json& object, const char* key, const std::string& where) {
  const json& value = Member(object, key, where);
  if (!value.is_string()) throw ReadError{where + "." + key + " is not a text"};
  return value.get<std::string>();
}

// Floats such as 1.0 fail the integer check. The unsigned branch is needed because nlohmann stores
// large non-negative numbers as unsigned. For example, 3000000000 is rejected here as out of range
// instead of being narrowed.
int32_t Int32(const json& value, const std::string& what) {
  if (!value.is_number_integer()) throw ReadError{what + " is not an integer"};
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw ReadError{what + " is out of range"};
    return static_cast<int32_t>(n);
  }
  const int64_t n = value.get<int64_t>();
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw ReadError{what + " is out of range"};
  return static_cast<int32_t>(n);
}

// A missing key reads as an empty list. The static object lets the returned reference outlive the
// call.
const json& ArrayOrEmpty(const json& object, const char* key, const std::string& where) {
  static const json kEmpty = json::array();
  const auto it = object.find(key);
  if (it == object.end()) return kEmpty;
  if (!it->is_array()) throw ReadError{where + "." + key + " is not a list"};
  return *it;
}

std::unique_ptr<GeHostNode> ReadShader(const json& j, const std::string& where) {
  if (!j.is_object()) throw ReadError{where + " is not an object"};
  auto shader = std::make_unique<GeHostNode>();
  shader->type = Int32(Member(j, "type", where), where + ".type");
  shader->name = Text(j, "name", where);
  const auto parameters = j.find("parameters");
  if (parameters != j.end()) {
    if (!parameters->is_object()) throw ReadError{where + ".parameters is not an object"};
    for (const auto& [key, value] : parameters->items()) {
      const std::string what = where + ".parameters[\"" + key + "\"]";
      int32_t id = 0;
      // The key must be a whole decimal int32. "12" gives 12 and "-3" gives -3, while "12a", "
      // 12", "+1" and "99999999999" are refused. "01" and "1" both give 1, so one overwrites the
      // other.
      const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
      if (ec != std::errc() || end != key.data() + key.size() || key.empty())
        throw ReadError{what + " is not a parameter number"};
      if (!value.is_string()) throw ReadError{what + " is not a text"};
      shader->parameters[id] = value.get<std::string>();
    }
  }
  return shader;
}

std::unique_ptr<GeHostNode> ReadMaterial(const json& j, const std::string& where) {
  if (!j.is_object()) throw ReadError{where + " is not an object"};
  auto material = std::make_unique<GeHostNode>();
  material->isMaterial = true;
  material->name = Text(j, "name", where);
  const json& channels = ArrayOrEmpty(j, "channels", where);
  for (size_t i = 0; i < channels.size(); ++i) {
    const std::string at = where + ".channels[" + std::to_string(i) + "]";
    const json& c = channels[i];
    if (!c.is_object()) throw ReadError{at + " is not an object"};
    auto channel = std::make_unique<GeHostChannel>();
    channel->id = Int32(Member(c, "id", at), at + ".id");
    const auto shader = c.find("shader");
    // An explicit JSON null is the same as an absent shader: an empty channel.
    if (shader != c.end() && !shader->is_null()) channel->shader = ReadShader(*shader, at + ".shader");
    material->channels.push_back(std::move(channel));
  }
  return material;
}

// Reads a whole scene file into `out`; on failure `error` says why and `out` is unspecified.
bool ReadSceneFile(const std::string& path, GeHostScene& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  json document;
  try {
    // Syntax errors get their own message. Structural errors are raised afterwards as ReadError.
    document = json::parse(in);
  } catch (const json::parse_error& e) {
    error = path + ": malformed JSON: " + e.what();
    return false;
  }
  try {
    // Format is checked before version, so a file of another format reports the format, whatever
    // its version.
    if (!document.is_object()) throw ReadError{"the document is not an object"};
    const json& format = Member(document, "format", "scene");
    if (!format.is_string() || format.get<std::string>() != kFormat)
      throw ReadError{std::string("scene.format is not \"") + kFormat + "\""};
    const json& version = Member(document, "version", "scene");
    if (!version.is_number_integer() || version.get<int64_t>() != kVersion)
      throw ReadError{"scene.version is not " + std::to_string(kVersion)};
    const json& objects = ArrayOrEmpty(document, "objects", "scene");
    for (size_t i = 0; i < objects.size(); ++i) {
      const std::string at = "scene.objects[" + std::to_string(i) + "]";
      const json& o = objects[i];
      if (!o.is_object()) throw ReadError{at + " is not an object"};
      SceneObject object;
      object.name = Text(o, "name", at);
      object.type = Text(o, "type", at);
      // An absent material stays "", the same value ToJson writes for none.
      if (o.contains("material")) object.material = Text(o, "material", at);
      out.objects.push_back(std::move(object));
    }
    const json& materials = ArrayOrEmpty(document, "materials", "scene");
    for (size_t i = 0; i < materials.size(); ++i)
      out.materials.push_back(ReadMaterial(materials[i], "scene.materials[" + std::to_string(i) + "]"));
  } catch (const ReadError& e) {
    error = path + ": " + e.message;
    return false;
  } catch (const json::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  return true;
}

// Keys in the file's own order (format and version first) for people reading saved documents.
nlohmann::ordered_json ToJson(const GeHostScene& scene) {
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
  for (const SceneObject& o : scene.objects)
    objects.push_back({{"name", o.name}, {"type", o.type}, {"material", o.material}});
  nlohmann::ordered_json materials = nlohmann::ordered_json::array();
  for (const auto& m : scene.materials) {
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (const auto& c : m->channels) {
      nlohmann::ordered_json channel = {{"id", c->id}};
      if (c->shader) {
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        for (const auto& [id, value] : c->shader->parameters) parameters[std::to_string(id)] = value;
        channel["shader"] = {{"type", c->shader->type}, {"name", c->shader->name}, {"parameters", parameters}};
      }
      channels.push_back(std::move(channel));
    }
    materials.push_back({{"name", m->name}, {"channels", std::move(channels)}});
  }
  // ordered_json keeps insertion order, so the output begins with format and version.
  return {{"format", kFormat}, {"version", kVersion}, {"objects", std::move(objects)},
          {"materials", std::move(materials)}};
}

// --- table entries: C linkage of their types only; nothing throws out of them ---

GeHostScene* ActiveScene() { return &g_document; }

// Reads into a separate scene first, so a failed read leaves `scene` untouched. On success,
// objects and materials are appended without any name check. The moved unique_ptrs keep each
// node's address, so earlier handles stay valid.
int32_t MergeScene(GeHostScene* scene, const char* path, int32_t flags) {
  const std::string file = path != nullptr ? path : "";
  try {
    std::string error;
    GeHostScene read;
    if (scene == nullptr) {
      error = "no document to merge into";
    } else if (file.empty()) {
      error = "no scene file named";
    } else if (ReadSceneFile(file, read, error)) {
      for (SceneObject& o : read.objects) scene->objects.push_back(std::move(o));
      for (auto& m : read.materials) scene->materials.push_back(std::move(m));
      Record("merge", file, flags, 0, "");
      return 1;
    }
    // Reached by every refusal above: no scene, no file name, or a failed read.
    Record("merge-failed", file, flags, 0, error);
  } catch (const std::exception& e) {
    Record("merge-failed", file, flags, 0, e.what());
  }
  return 0;
}

// The first material with the name wins. After a merge that brings a duplicate name, the older
// material is still the one found.
GeHostNode* FindMaterial(GeHostScene* scene, const char* name) {
  if (scene == nullptr || name == nullptr) return nullptr;
  for (const auto& m : scene->materials)
    if (m->name == name) return m.get();
  return nullptr;
}

// Returns the first channel carrying the id. Shader nodes and null give null.
GeHostChannel* MaterialChannel(GeHostNode* material, int32_t channel) {
  if (material == nullptr || !material->isMaterial) return nullptr;
  for (const auto& c : material->channels)
    if (c->id == channel) return c.get();
  return nullptr;
}

GeHostNode* ChannelShader(GeHostChannel* channel) { return channel != nullptr ? channel->shader.get() : nullptr; }

// A material reports 0, the same as a null node, so callers must tell a material from no node some
// other way.
int32_t NodeType(const GeHostNode* node) {
  if (node == nullptr) return 0;
  return node->isMaterial ? kMaterialType : node->type;
}

// nothrow new returns null on memory shortage instead of throwing across the C boundary.
GeHostValue* ValueNew() { return new (std::nothrow) GeHostValue(); }

void ValueSetPath(GeHostValue* value, const char* path) {
  if (value == nullptr) return;
  try {
    value->text = path != nullptr ? path : "";
    // isPath is set only after the text is stored, so a throwing copy never marks the value as a
    // path.
    value->isPath = true;
  } catch (...) {
  }
}

void ValueFree(GeHostValue* value) { delete value; }

// The one parameter this host models: the picture path of a shader.
int32_t NodeSetParameter(GeHostNode* node, int32_t parameter, const GeHostValue* value, int32_t /*flags*/) {
  if (node == nullptr || value == nullptr || node->isMaterial) return 0;
  if (parameter != kPathParameter || !value->isPath) return 0;
  try {
    node->parameters[parameter] = value->text;
    Record("parameter", node->name, parameter, 0, value->text);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Any non-null node answers 1. The message is only recorded, and `data` is never read.
int32_t NodeSendMessage(GeHostNode* node, int32_t message, void* /*data*/) {
  if (node == nullptr) return 0;
  try {
    Record("message", node->name, message, 0, "");
  } catch (...) {
  }
  return 1;
}

// The two numbers are only recorded, along with the material's name.
void MaterialUpdate(GeHostNode* material, int32_t a, int32_t b) {
  if (material == nullptr) return;
  try {
    Record("update", material->name, a, b, "");
  } catch (...) {
  }
}

}  // namespace

// Sets exactly these twelve entries and leaves every other entry of `table` as it was.
void InstallEntries(GeHostTable& table) {
  table.active_scene = &ActiveScene;
  table.merge_scene = &MergeScene;
  table.find_material = &FindMaterial;
  table.material_channel = &MaterialChannel;
  table.channel_shader = &ChannelShader;
  table.node_type = &NodeType;
  table.value_new = &ValueNew;
  table.value_set_path = &ValueSetPath;
  table.value_free = &ValueFree;
  table.node_set_parameter = &NodeSetParameter;
  table.node_send_message = &NodeSendMessage;
  table.material_update = &MaterialUpdate;
}

// Indented by two spaces per level, so saved files are readable and diffable.
std::string ActiveDocumentJson() { return ToJson(g_document).dump(2); }

bool SaveActiveDocument(const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  out << ActiveDocumentJson() << '\n';
  // Closing flushes the buffered text; the check afterwards catches write failures that only
  // surface at flush.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// On a failed read, the active document is unchanged. On success, the old materials are destroyed,
// so node and channel handles taken earlier no longer name live objects.
bool LoadActiveDocument(const std::string& path, std::string& error) {
  GeHostScene read;
  if (!ReadSceneFile(path, read, error)) return false;
  g_document.objects = std::move(read.objects);
  g_document.materials = std::move(read.materials);
  return true;
}

// This also destroys every material, invalidating earlier handles. Recorded events are kept.
void ResetActiveDocument() {
  g_document.objects.clear();
  g_document.materials.clear();
}

std::vector<HeadlessHost::SceneEvent> Events() { return g_events; }

void ClearEvents() { g_events.clear(); }

}  // namespace hh::scene
