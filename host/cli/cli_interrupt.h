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
// What the line says, e.g. "the capture was interrupted".
void SetInterruptedText(const std::string& text);

// What an interrupt cleans up, each known to it for exactly as long as its object lives. One of each kind
// at a time.
class InterruptRegistration {
 public:
  InterruptRegistration(const InterruptRegistration&) = delete;
  InterruptRegistration& operator=(const InterruptRegistration&) = delete;

 protected:
  InterruptRegistration() = default;
  ~InterruptRegistration() = default;
};

// The host's temporary folder, removed whole.
class RegisteredTemporaryFolder : InterruptRegistration {
 public:
  explicit RegisteredTemporaryFolder(const std::string& folder);
  ~RegisteredTemporaryFolder();
};

// A lock file, removed on the way out: registered only while this run holds it, so that it is never the
// next holder's.
class RegisteredLockFile : InterruptRegistration {
 public:
  explicit RegisteredLockFile(const std::string& path);
  ~RegisteredLockFile();
};

// The capture's files, noted just before the plug-in is asked to make them, so that an interrupt knows
// what this run made: an empty HDR file that was not there is the name test's and is removed; an HDR file
// or preview that is not the one from before is complete (saves are renamed into place whole).
class RegisteredCaptureFiles : InterruptRegistration {
 public:
  RegisteredCaptureFiles(const std::string& hdr, const std::string& preview);
  ~RegisteredCaptureFiles();
};

}  // namespace cli
