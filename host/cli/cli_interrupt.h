// SIGINT and SIGTERM end a run of orvanta_host cleanly: the temporary file of a save in progress and the
// host's temporary folder go, one line says what was interrupted, and the process exits with 128 + the
// signal's number. A thread of its own waits for them, so the rest of the program never sees a signal.
#pragma once
#include <string>

#include "cli_output.h"

namespace cli {

// Blocks both signals in the calling thread and so in every thread started after it: call first in main.
void BlockInterrupts();
// Starts the thread that takes them. `out` must live to the end of the process.
void WatchInterrupts(Printer& out);
// The host's temporary folder while a host exists ("" when none).
void SetTemporaryFolder(const std::string& folder);
// What the line says, e.g. "the capture was interrupted".
void SetInterruptedText(const std::string& text);

}  // namespace cli
