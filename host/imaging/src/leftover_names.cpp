/*
 * Builds and recognises the names of temporary save files and temporary folders. A save name
 * carries a process id and a counter that SaveTempPid reads back. TemporaryFolderPattern gives a
 * template ending in six X characters, and IsTemporaryFolderName matches a folder named from that
 * template.
 */
#include "leftover_names.h"

#include <algorithm>
#include <cctype>

namespace hostimg {
namespace {

constexpr const char* kSavePrefix = ".orvanta-save-";
constexpr const char* kSaveSuffix = ".tmp";
constexpr const char* kFolderPrefix = "orvanta-host-";
constexpr size_t kFolderRandom = 6;  // mkdtemp's XXXXXX

// Accepts only a non-empty string of at most ten ASCII digits, so signs, spaces and empty parts
// are refused.
bool Digits(const std::string& text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// rfind with position 0 can only match at the very start, so this never scans the rest of the
// text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// For pid 42 and n 3 the middle of the name is "42-3".
std::string SaveTempName(long pid, unsigned long n) {
  return kSavePrefix + std::to_string(pid) + "-" + std::to_string(n) + kSaveSuffix;
}

// Returns 0 for any name not of the shape built by SaveTempName, so a pid of 0 cannot be told
// apart from no match. The split is at the first dash, so "42-3-1" fails because the second part
// holds a dash.
long SaveTempPid(const std::string& name) {
  const std::string prefix = kSavePrefix, suffix = kSaveSuffix;
  if (name.size() <= prefix.size() + suffix.size() || !StartsWith(name, prefix) || !EndsWith(name, suffix)) return 0;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  if (dash == std::string::npos || !Digits(middle.substr(0, dash)) || !Digits(middle.substr(dash + 1))) return 0;
  return std::stol(middle.substr(0, dash));
}

// An empty parent gives a bare relative pattern; a slash is added only when one is missing.
std::string TemporaryFolderPattern(const std::string& parent) {
  std::string pattern = parent;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  return pattern + kFolderPrefix + std::string(kFolderRandom, 'X');
}

bool IsTemporaryFolderName(const std::string& name) {
  const std::string prefix = kFolderPrefix;
  return name.size() == prefix.size() + kFolderRandom && StartsWith(name, prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace hostimg
