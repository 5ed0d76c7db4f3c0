// orvanta_host: the Orvanta HDR plug-in in the headless host, for a person at a terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>

#include "cli_commands.h"
#include "cli_interrupt.h"
#include "cli_options.h"
#include "cli_output.h"

namespace {

// A standard descriptor the program was started without is given /dev/null, so that no file this run opens
// (a lock, a temporary file) takes its number and gets what was meant for stdout. True for a closed stdout.
bool FillClosedStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
    if (fd == STDOUT_FILENO) stdoutClosed = true;
  }
  return stdoutClosed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdoutClosed = FillClosedStandardDescriptors();
  // A reader that has gone is seen as a failed write (EPIPE) and ends the run at its end, cleaned up.
  signal(SIGPIPE, SIG_IGN);
  // Before any other thread exists, so that none of them ever takes the interrupts.
  cli::BlockInterrupts();
  // Never destroyed: the interrupt thread may use it until the process has gone.
  static cli::Printer* const printer = new cli::Printer(stdoutClosed);
  cli::Printer& out = *printer;
  cli::WatchInterrupts(out);

  cli::Options options;
  std::string error;
  if (!cli::ParseCommandLine(argc, argv, options, error)) {
    std::cerr << "orvanta_host: " << error << "\n\n" << cli::Usage(options.command);
    return cli::kExitSetup;
  }
  if (options.help) {
    std::string usage = cli::Usage(options.command);
    usage.pop_back();  // the line's own end
    out.Data(usage);
    return out.FinishStdout(cli::kExitOk);
  }
  int status = cli::kExitSetup;
  try {
    status = cli::RunCommand(options, out);
  } catch (const std::exception& e) {
    out.Error(e.what());
  }
  return out.FinishStdout(status);
}
