/*
 * Makes a uniquely named folder under the system temporary folder with mkdtemp, and removes it
 * with its contents on destruction. An empty path marks failure.
 */
#include "orvanta_testing/temp_folder.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace orvanta_testing {

TempFolder::TempFolder(const std::string& tag) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  const std::string pattern = (base / ("orvanta-" + tag + "-XXXXXX")).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload reports failure instead of throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvanta_testing
