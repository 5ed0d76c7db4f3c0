// A document in the host's JSON scene format: reading (checked field by field), writing, and the
// document object that owns the handles the module gets.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "host_scene.h"
#include "scene_internal.h"

using json = nlohmann::json;

namespace hh::scene {
namespace {

// Written by ToJson and demanded exactly by ReadSceneFile, so a file saved here always passes the
// format and version checks.
constexpr const char* kFormat = "orvanta-scene";
constexpr int64_t kVersion = 1;

// --- reading the scene format: every field is checked, so a bad file never half-loads ---

struct ReadError {
  // The message names the field's place, as in "scene.materials[1].name is missing"; ReadSceneFile
  // adds the file's path in front.
  std::string message;
};

// A missing key and a key of the wrong kind give different messages; Text and the callers of Int32
// rely on this order.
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

// nlohmann stores a non-negative integer as unsigned, so that case is checked apart. For example,
// 4294967296 is unsigned and above 2147483647, so it is out of range; -5 takes the signed branch
// and passes. A float such as 5833.5 fails the first test.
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

const json& ArrayOrEmpty(const json& object, const char* key, const std::string& where) {
  // Static, so the reference returned for an absent key stays valid after the call; a missing list
  // reads as an empty one.
  static const json kEmpty = json::array();
  const auto it = object.find(key);
  if (it == object.end()) return kEmpty;
  if (!it->is_array()) throw ReadError{where + "." + key + " is not a list"};
  return *it;
}

// Type and name are required, parameters are optional, and each parameter key must be a decimal
// id.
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
      // from_chars takes no leading space or plus sign, and the end check rejects trailing
      // characters. So " 1000" and "1000x" fail, while "-3" is accepted as id -3.
      const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
      if (ec != std::errc() || end != key.data() + key.size() || key.empty())
        throw ReadError{what + " is not a parameter number"};
      if (!value.is_string()) throw ReadError{what + " is not a text"};
      shader->parameters[id] = value.get<std::string>();
    }
  }
  return shader;
}

// Channels are optional; a channel whose shader is absent or null is kept as an empty channel. A
// material's type and parameters are never read and stay at their defaults.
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
    if (shader != c.end() && !shader->is_null()) channel->shader = ReadShader(*shader, at + ".shader");
    material->channels.push_back(std::move(channel));
  }
  return material;
}

}  // namespace

// Fails at one of three stages: opening, parsing, or checking fields. Each sets `error` with the
// path in front and returns false.
bool ReadSceneFile(const std::string& path, GeHostScene& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  json document;
  try {
    // Parses the whole stream, so content after the value, as in `{...} x`, is a parse error, and
    // so is an empty file.
    document = json::parse(in);
  } catch (const json::parse_error& e) {
    error = path + ": malformed JSON: " + e.what();
    return false;
  }
  try {
    if (!document.is_object()) throw ReadError{"the document is not an object"};
    const json& format = Member(document, "format", "scene");
    if (!format.is_string() || format.get<std::string>() != kFormat)
      throw ReadError{std::string("scene.format is not \"") + kFormat + "\""};
    const json& version = Member(document, "version", "scene");
    // A version written as text, such as "1", fails the integer test before its value is compared.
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
      // The material is optional and stays "" when absent; an absent name or type is an error.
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

namespace {

// Keys in the file's own order (format and version first) for people reading saved documents.
nlohmann::ordered_json ToJson(const GeHostScene& scene) {
  // Writes each field the reader accepts, so a saved file reads back into the same document. The
  // material is written even when it is "", which reads back as "". A channel without a shader
  // gets no "shader" key, which reads back as empty. A parameter id becomes its decimal text,
  // which ReadShader parses back.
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
        // std::map iterates ids in ascending order, so the same document always gives the same
        // text, and tests compare Json() output directly.
        for (const auto& [id, value] : c->shader->parameters) parameters[std::to_string(id)] = value;
        channel["shader"] = {{"type", c->shader->type}, {"name", c->shader->name}, {"parameters", parameters}};
      }
      channels.push_back(std::move(channel));
    }
    materials.push_back({{"name", m->name}, {"channels", std::move(channels)}});
  }
  return {{"format", kFormat}, {"version", kVersion}, {"objects", std::move(objects)},
          {"materials", std::move(materials)}};
}

}  // namespace

// scene_ is made here and never replaced; Load and Reset change only its contents, so Handle()
// never answers null and its address stays the same.
Document::Document() : scene_(std::make_unique<GeHostScene>()) {}

Document::~Document() = default;

// Indented by two spaces; tests compare this text before and after operations.
std::string Document::Json() const { return ToJson(*scene_).dump(2); }

bool Document::Save(const std::string& path, std::string& error) const {
  // Truncates an existing file; a folder that does not exist fails here with errno's reason.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  out << Json() << '\n';
  // Closing flushes the buffer, so a write that fails only at flush is still caught by the check
  // below.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool Document::Load(const std::string& path, std::string& error) {
  GeHostScene read;
  // The file is read into a local scene, so a failed read leaves the document untouched. On
  // success the old nodes are destroyed, and handles into them are invalid from here on.
  if (!ReadSceneFile(path, read, error)) return false;
  scene_->objects = std::move(read.objects);
  scene_->materials = std::move(read.materials);
  return true;
}

void Document::Reset() {
  // Only the contents go; recorded events are kept, and scene_ itself stays in place.
  scene_->objects.clear();
  scene_->materials.clear();
}

}  // namespace hh::scene
