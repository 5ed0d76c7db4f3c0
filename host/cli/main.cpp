// orvanta_host: the Orvanta HDR plug-in in the headless host, for a person at a terminal.
#include <exception>
#include <iostream>

#include "cli_commands.h"
#include "cli_interrupt.h"
#include "cli_options.h"
#include "cli_output.h"

int main(int argc, char** argv) {
  // Before any other thread exists, so that none of them ever takes SIGINT or SIGTERM.
  cli::BlockInterrupts();
  // Never destroyed: the interrupt thread may use it until the process has gone.
  static cli::Printer* const printer = new cli::Printer;
  cli::Printer& out = *printer;
  cli::WatchInterrupts(out);

  cli::Options options;
  std::string error;
  if (!cli::ParseCommandLine(argc, argv, options, error)) {
    std::cerr << "orvanta_host: " << error << "\n\n" << cli::Usage(options.command);
    return cli::kExitSetup;
  }
  if (options.help) {
    std::cout << cli::Usage(options.command);
    return cli::kExitOk;
  }
  try {
    return cli::RunCommand(options, out);
  } catch (const std::exception& e) {
    out.Error(e.what());
    return cli::kExitSetup;
  }
}
