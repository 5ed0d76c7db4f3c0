/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged.
 */
#include "orvanta_testing/files.h"

#include <fstream>
#include <iterator>

namespace orvanta_testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the iterator at its end at once, giving "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream turns false if opening or writing failed.
  return static_cast<bool>(out.flush());
}

}  // namespace orvanta_testing
