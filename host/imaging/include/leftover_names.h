// The names of what the headless host leaves on disk while it works: a save's temporary file beside its
// target, and the host's temporary folder. Each is made by one function here and recognised by one, so the
// writers and orvanta_host's clean-up of a killed run's leftovers agree on them. The prefixes are this
// program's own, so that a person's file is not taken for one by its name alone.
#pragma once
#include <string>

namespace hostimg {

// ".orvanta-save-<pid>-<n>.tmp", in the folder of the file being saved.
std::string SaveTempName(long pid, unsigned long n);
// The pid of a name SaveTempName makes; 0 for any other name.
long SaveTempPid(const std::string& name);

// The mkdtemp pattern of the host's temporary folder, under `parent`: "<parent>/orvanta-host-XXXXXX".
std::string TemporaryFolderPattern(const std::string& parent);
// Whether `name` is one that pattern gives: "orvanta-host-" and six letters or digits.
bool IsTemporaryFolderName(const std::string& name);

}  // namespace hostimg
