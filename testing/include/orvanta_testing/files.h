// Whole files as bytes.
#pragma once
#include <filesystem>
#include <string>

namespace orvanta_testing {

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file's content; false when it cannot be written.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvanta_testing
