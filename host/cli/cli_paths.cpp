/*
 * Path helpers built on std::filesystem; the two tests pass an error_code, so a failing lookup
 * gives false instead of throwing.
 */
#include "cli_paths.h"

#include <filesystem>

namespace cli {

namespace fs = std::filesystem;

std::string Absolute(const std::string& path) { return fs::absolute(path).lexically_normal().string(); }

std::string PreviewPathFor(const std::string& hdrPath) {
  fs::path preview(hdrPath);
  // Only a trailing .hdr is dropped: "a/pano.hdr" gives "a/pano.preview.png", but "a/pano.exr"
  // gives "a/pano.exr.preview.png".
  if (preview.extension() == ".hdr") preview.replace_extension();
  return preview.string() + ".preview.png";
}

bool EmptyFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == 0 && !ec;
}

bool Taken(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace cli
