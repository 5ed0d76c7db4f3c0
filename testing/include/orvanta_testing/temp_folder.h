// A fresh folder under the temporary folder, removed with everything in it when the object goes.
#pragma once
#include <filesystem>
#include <string>

namespace orvanta_testing {

class TempFolder {
 public:
  // Named orvanta-<tag>-XXXXXX; path() is empty when it could not be made.
  explicit TempFolder(const std::string& tag = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvanta_testing
