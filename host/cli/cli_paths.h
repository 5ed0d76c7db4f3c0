// The paths of the files a run works with, shared by the session and the commands.
#pragma once
#include <string>

namespace cli {

std::string Absolute(const std::string& path);
// The preview beside an HDR file: `<name>.preview.png`.
std::string PreviewPathFor(const std::string& hdrPath);
// An empty regular file: what the plug-in's name test leaves, which holds nothing of value.
bool EmptyFile(const std::string& path);
// Whether anything, even a dangling link, has that name.
bool Taken(const std::string& path);

}  // namespace cli
