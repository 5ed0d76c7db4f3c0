#include "temporary_base.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hh {

bool TemporaryBase(std::string& folder, std::string& error) {
  // The variables the C++ library reads, in its order. An empty one counts as unset, as POSIX tools take an
  // empty TMPDIR; the library would fail on it.
  std::string what = "the temporary folder";
  folder = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    folder = value;
    what = std::string("the folder ") + name + " names";
    break;
  }
  error = FolderProblem(what, folder);
  return error.empty();
}

std::string FolderProblem(const std::string& what, const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    const int cause = errno;
    if (cause == ENOENT) return what + " does not exist: " + folder;
    if (cause == ENAMETOOLONG && folder.size() >= PATH_MAX)
      return what + " has a path of " + std::to_string(folder.size()) + " bytes, longer than PATH_MAX (" +
             std::to_string(PATH_MAX) + "), so no file in it can be opened: " + folder;
    return what + " cannot be reached (" + std::strerror(cause) + "): " + folder;
  }
  if (!S_ISDIR(info.st_mode)) return what + " is not a folder: " + folder;
  if (access(folder.c_str(), W_OK | X_OK) != 0) return what + " cannot be written: " + folder;
  return "";
}

}  // namespace hh
