// The host's documents: a document of objects, materials, channels and shader nodes, the host's JSON
// scene file format, and the table entries the module reaches a document through. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GeHostTable;
struct GeHostScene;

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

// The document the entries work on, or null when there is none (the entries then answer as for a null
// handle). Called on the GUI thread at every entry.
using ActiveDocument = Document* (*)();

// Fills active_scene .. material_update. Every table in the process reaches its document through the
// `active` of the last call.
void InstallEntries(GeHostTable& table, ActiveDocument active);

}  // namespace hh::scene
