// The host's documents: an active document of objects, materials, channels and shader nodes, and the
// host's JSON scene file format. GUI thread only. Process-wide, like the headless host itself.
#pragma once
#include <string>
#include <vector>
#include "headless_host.h"

struct GeHostTable;

namespace hh::scene {
void InstallEntries(GeHostTable& table);  // fills active_scene .. material_update
std::string ActiveDocumentJson();
bool SaveActiveDocument(const std::string& path, std::string& error);
bool LoadActiveDocument(const std::string& path, std::string& error);
void ResetActiveDocument();  // an empty document
std::vector<HeadlessHost::SceneEvent> Events();
void ClearEvents();
}  // namespace hh::scene
