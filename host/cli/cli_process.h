// Child processes orvanta_host starts itself (the certificate script, xdg-open). Each is waited for.
#pragma once
#include <string>
#include <vector>

namespace cli {

// Runs argv[0] (a path, or a name looked up on PATH) with stdin from /dev/null and waits for it.
// The exit status, or -1 when it could not be started or did not exit normally (`error` says why).
int RunAndWait(const std::vector<std::string>& argv, std::string& error);

// The full path of an executable on PATH; "" when there is none.
std::string FindOnPath(const std::string& name);

}  // namespace cli
