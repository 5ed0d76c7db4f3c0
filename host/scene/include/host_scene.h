// The host's documents: a document of objects, materials, channels and shader nodes, the host's JSON
// scene file format, and the table entries the module reaches a document through. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ge_host_table.h"

namespace hh::scene {

// One thing the module did to a document: "merge" / "merge-failed" (a = flags, text = the reason it
// failed), "message" (a = message id), "update" (a, b), "parameter" (a = parameter id, text = value).
struct Event {
  std::string what;
  std::string node;  // the node's name; the scene file's path for merges
  int32_t a = 0, b = 0;
  std::string text;
};

// A document and the events on it. Handles into it (GeHostScene, nodes, channels) stay valid until Reset
// or a successful Load drops them.
class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  GeHostScene* Handle() { return scene_.get(); }
  std::string Json() const;  // the document in the scene format
  bool Save(const std::string& path, std::string& error) const;
  bool Load(const std::string& path, std::string& error);  // replaces the document; kept as it was on failure
  void Reset();                                             // an empty document; the events stay

  const std::vector<Event>& Events() const { return events_; }
  void Record(Event event) { events_.push_back(std::move(event)); }
  void ClearEvents() { events_.clear(); }

 private:
  std::unique_ptr<GeHostScene> scene_;
  std::vector<Event> events_;
};

// The document entries' bodies, given the document they work on (null when there is none: they then answer
// as for a null handle). InstallEntries is their way into a table.
namespace entry {
GeHostScene* ActiveScene(Document* active);
int32_t MergeScene(Document* active, GeHostScene* scene, const char* path, int32_t flags);
int32_t NodeSetParameter(Document* active, GeHostNode* node, int32_t parameter, const GeHostValue* value,
                         int32_t flags);
int32_t NodeSendMessage(Document* active, GeHostNode* node, int32_t message, void* data);
void MaterialUpdate(Document* active, GeHostNode* material, int32_t a, int32_t b);
// The entries that need nothing but their handles.
void InstallHandleEntries(GeHostTable& table);
}  // namespace entry

// Fills active_scene .. material_update. `Active` finds the document the entries work on, or null when
// there is none; it is called on the GUI thread at every entry that needs the document. The entries get no
// context of their own, so the caller's finder is bound in here rather than kept by the library.
template <Document* (*Active)()>
void InstallEntries(GeHostTable& table) {
  entry::InstallHandleEntries(table);
  table.active_scene = [] { return entry::ActiveScene(Active()); };
  table.merge_scene = [](GeHostScene* scene, const char* path, int32_t flags) {
    return entry::MergeScene(Active(), scene, path, flags);
  };
  table.node_set_parameter = [](GeHostNode* node, int32_t parameter, const GeHostValue* value, int32_t flags) {
    return entry::NodeSetParameter(Active(), node, parameter, value, flags);
  };
  table.node_send_message = [](GeHostNode* node, int32_t message, void* data) {
    return entry::NodeSendMessage(Active(), node, message, data);
  };
  table.material_update = [](GeHostNode* material, int32_t a, int32_t b) {
    entry::MaterialUpdate(Active(), material, a, b);
  };
}

}  // namespace hh::scene
