// The commands of orvanta_host. Each loads the plug-in in a headless host on the calling thread (which
// becomes the host's GUI thread) and uses the plug-in's dialogs as a person would.
#pragma once
#include "cli_options.h"
#include "cli_output.h"

namespace cli {

// Runs options.command; the process's exit status.
int RunCommand(const Options& options, Printer& out);

}  // namespace cli
