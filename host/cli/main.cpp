// orvanta_host: the Orvanta HDR plug-in in the headless host, for a person at a terminal.
#include <exception>
#include <iostream>

#include "cli_commands.h"
#include "cli_options.h"
#include "cli_output.h"

int main(int argc, char** argv) {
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
  cli::Printer out;
  try {
    return cli::RunCommand(options, out);
  } catch (const std::exception& e) {
    out.Error(e.what());
    return cli::kExitSetup;
  }
}
