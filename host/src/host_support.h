// Small helpers the host's units share: texts across the boundary and what a path names on disk.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace hh {

// A text the module passed; null reads as empty.
inline std::string Str(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// A malloc'd copy the module releases with text_free; null when memory ran out.
inline char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

inline bool IsFolder(const char* path) {
  struct stat info {};
  return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
inline bool IsFolder(const std::string& path) { return IsFolder(path.c_str()); }

// Anything that exists and is no folder.
inline bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace hh
