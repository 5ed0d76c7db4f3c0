// The exit statuses of orvanta_host, each with what it means. --help lists them from here.
#pragma once
#include <signal.h>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSetup = 2;
// An interrupt ends the run with 128 + the signal's number, as a shell reports a process a signal ended.
constexpr int ExitOnSignal(int signal) { return 128 + signal; }

struct ExitStatus {
  int status;
  const char* meaning;
};

constexpr ExitStatus kExitStatuses[] = {
    {kExitOk, "done"},
    {kExitFailed, "the plug-in refused or failed, or stdout could not be written"},
    {kExitSetup, "bad call or set-up problem"},
    {ExitOnSignal(SIGHUP), "interrupted by SIGHUP (the terminal closed)"},
    {ExitOnSignal(SIGINT), "interrupted by SIGINT (Ctrl-C)"},
    {ExitOnSignal(SIGPIPE), "stdout's reader has gone"},
    {ExitOnSignal(SIGTERM), "interrupted by SIGTERM"},
};

}  // namespace cli
