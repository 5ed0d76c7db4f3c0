// Where the headless host makes its temporary folder, decided once for the host and for the command line's
// check before it starts, so the two cannot disagree.
#pragma once
#include <string>

namespace hh {

// The first of TMPDIR, TMP, TEMP and TEMPDIR that is set and not empty, else /tmp. False with `error` set
// when that folder cannot take the host's temporary folder; the line names the variable, the cause and the
// folder.
bool TemporaryBase(std::string& folder, std::string& error);

}  // namespace hh
