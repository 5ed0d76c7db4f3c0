// Where the headless host makes its temporary folder, decided once for the host and for the command line's
// check before it starts, so the two cannot disagree; and the rule for any folder files are to be made in.
#pragma once
#include <string>

namespace hh {

// The first of TMPDIR, TMP, TEMP and TEMPDIR that is set and not empty, else /tmp. False with `error` set
// when that folder cannot take the host's temporary folder; the line names the variable, the cause and the
// folder.
bool TemporaryBase(std::string& folder, std::string& error);

// Why files cannot be made in `folder` ("" when they can): it does not exist, cannot be reached (its path
// longer than PATH_MAX, say), is not a folder or cannot be written. The line begins with `what` ("the
// output folder") and ends with the folder.
std::string FolderProblem(const std::string& what, const std::string& folder);

}  // namespace hh
