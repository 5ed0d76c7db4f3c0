// The command line of orvanta_host: what the person asked for, checked before anything is loaded.
#pragma once
#include <cstdint>
#include <string>

#include "cli_exit.h"

namespace cli {

enum class Command { None, Capture, Examples, SkyRig, Layout };

// How the plug-in's "File already exists." question is answered.
enum class Overwrite { Ask, Yes, No };

struct Options {
  Command command = Command::None;
  bool help = false;

  // For every command.
  std::string plugin;      // the plug-in folder
  std::string hostFolder;  // empty: the default under the cache folder
  bool localService = true;
  bool diagnostics = false;

  // capture
  std::string url;
  int32_t example = 0;  // 0: none
  bool nameGiven = false;
  std::string name;
  std::string folder;  // empty: what the dialog proposes
  Overwrite overwrite = Overwrite::Ask;

  // sky-rig
  std::string saveFile;

  // layout: "main" or "examples"
  std::string layout;
};

// False with `error` set when the line is not a valid call; `out.command` then tells which usage to show.
bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error);

// The tool's usage for Command::None, else the command's.
std::string Usage(Command command);

}  // namespace cli
