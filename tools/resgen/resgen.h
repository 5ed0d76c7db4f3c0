// Makes the plug-in's shipped pictures: icon, banner, example thumbnails, the sky HDR and the sky-rig scene.
#pragma once

#include <string>
#include <vector>

namespace resgen {

struct Thumbnail {
  std::string file;  // under hdr/
  std::string id;    // catalogue id it shows
};

// The example thumbnails under the names the plug-in ships them as.
const std::vector<Thumbnail>& Thumbnails();

// The sky-rig scene in the host's JSON scene format.
std::string SkyRigScene();

// Writes everything into outDir (created if needed). False with a reason on the first failure.
bool Generate(const std::string& outDir, std::string& error);

}  // namespace resgen
