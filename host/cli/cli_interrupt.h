// SIGINT, SIGTERM and SIGHUP end a run of orvanta_host cleanly: the temporary file of a save in progress,
// the host's temporary folder and the empty file of this run's name test go, one line says what was
// interrupted (and what is complete), and the process exits with 128 + the signal's number. A thread of its
// own waits for them, so the rest of the program never sees a signal. One that was ignored when the program
// started (a background job, `trap '' INT`) stays ignored.
#pragma once
#include <string>

#include "cli_output.h"

namespace cli {

// Blocks the signals in the calling thread and so in every thread started after it: call first in main.
void BlockInterrupts();
// Starts the thread that takes them. `out` must live to the end of the process.
void WatchInterrupts(Printer& out);
// The host's temporary folder while a host exists ("" when none).
void SetTemporaryFolder(const std::string& folder);
// What the line says, e.g. "the capture was interrupted".
void SetInterruptedText(const std::string& text);
// A lock file to remove on the way out ("" when none).
void SetLockFile(const std::string& path);

// The capture's files, noted just before the plug-in is asked to make them, so that an interrupt knows
// what this run made: an empty HDR file that was not there is the name test's and is removed; an HDR file
// or preview that is not the one from before is complete (saves are renamed into place whole).
void SetCaptureFiles(const std::string& hdr, const std::string& preview);
void ClearCaptureFiles();

}  // namespace cli
