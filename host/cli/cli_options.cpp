/*
 * Turns argv into an Options record in one pass, checks the result as a whole, and builds the
 * usage text. ParseCommandLine looks each option up in kOptions and takes its value from an equals
 * sign or the next argument. It refuses repeats and hands each option to Store, which runs that
 * option's own checks. The first bare word names the command, and a second one is layout's view.
 * Options tied to particular commands are matched against the command only after the loop, since
 * they may come before it, and CheckCommand then enforces each command's combinations unless help
 * was asked for.
 */
#include "cli_options.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "orvanta_ids.h"

namespace cli {
namespace {

// The range --example accepts, both ends included; the same bounds appear in the error and usage
// text.
constexpr int32_t kFirstExample = FIRST_EXAMPLE_ID;
constexpr int32_t kLastExample = LAST_EXAMPLE_ID;

// The commands an option belongs to, as bits; none: every command.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
// No bits set means no restriction; ParseCommandLine skips the command match for such options,
// since Bit(command) & 0 would refuse every command.
constexpr unsigned kEveryCommand = 0;

// One accepted option: its exact name as typed before any '=', whether it needs a value, and the
// Bit mask of the commands that accept it.
struct OptionSpec {
  const char* name;
  bool takesValue;
  unsigned commands;
};

// Every option name is matched against this table, so a name missing here is refused as unknown
// before Store sees it; Store's branches must cover the same names.
const OptionSpec kOptions[] = {
    {"--plugin", true, kEveryCommand},
    {"--host-folder", true, kEveryCommand},
    {"--service", true, kEveryCommand},
    {"--diagnostics", false, kEveryCommand},
    {"--url", true, Bit(Command::Capture)},
    {"--example", true, Bit(Command::Capture)},
    {"--name", true, Bit(Command::Capture)},
    {"--folder", true, Bit(Command::Capture)},
    {"--overwrite", false, Bit(Command::Capture) | Bit(Command::SkyRig)},
    {"--no-overwrite", false, Bit(Command::Capture) | Bit(Command::SkyRig)},
    {"--save", true, Bit(Command::SkyRig)},
};

// Linear search by exact name; nullptr for an unknown name, which ParseCommandLine reports as an
// error.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : kOptions)
    if (name == spec.name) return &spec;
  return nullptr;
}

// Leaves `out` untouched when the name is unknown.
bool CommandFromName(const std::string& name, Command& out) {
  if (name == "capture") out = Command::Capture;
  else if (name == "examples") out = Command::Examples;
  else if (name == "sky-rig") out = Command::SkyRig;
  else if (name == "layout") out = Command::Layout;
  else return false;
  return true;
}

// Empty for Command::None; used only in the error for an option given to a command that does not
// take it.
const char* CommandName(Command command) {
  switch (command) {
    case Command::Capture: return "capture";
    case Command::Examples: return "examples";
    case Command::SkyRig: return "sky-rig";
    case Command::Layout: return "layout";
    case Command::None: break;
  }
  return "";
}

// Example: "9518" is taken if it lies within the range, while "+9518", " 9518" and "" all fail at
// the digit check before strtol runs.
bool ParseExampleId(const std::string& text, int32_t& out) {
  // Digits only: strtol alone would also take leading blanks and a sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Both bounds are int32_t, so passing the range check also keeps the narrowing cast below
  // lossless.
  if (*end != '\0' || value < kFirstExample || value > kLastExample) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// A value that would otherwise stand for "not given": refused, as an empty --url is.
bool NotEmpty(const std::string& name, const std::string& value, const char* what, std::string& error) {
  if (!value.empty()) return true;
  error = name + " needs " + what + ", not an empty value";
  return false;
}

// The value reaches stdout in a path (the HDR file's, whose default folder is in the host folder, or the
// document's); a control character in it would split or garble that line.
bool NoControlCharacters(const std::string& name, const std::string& value, std::string& error) {
  // Refuses at the first byte below 0x20 or equal to 0x7f; bytes from 0x80 up pass, so UTF-8 text
  // is kept. Example: a tab gives "... its value has 0x09".
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) continue;
    char hex[8];
    // Eight bytes hold "0x", two hex digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "0x%02x", byte);
    error = name + " takes no control characters, and its value has " + hex;
    return false;
  }
  return true;
}

// Called once per option, after its value is fetched and repeats are refused; false leaves `error`
// set and stops the parse. --plugin takes any value, even an empty one, and flags get an empty
// value they ignore. A name with no branch here simply succeeds, since FindOption has already
// refused unknown names.
bool Store(Options& out, const std::string& name, const std::string& value, std::string& error) {
  if (name == "--plugin") {
    out.plugin = value;
  } else if (name == "--host-folder") {
    if (!NotEmpty(name, value, "a folder", error) || !NoControlCharacters(name, value, error)) return false;
    out.hostFolder = value;
  } else if (name == "--service") {
    if (value != "local" && value != "internet") {
      error = "--service takes 'local' or 'internet', not '" + value + "'";
      return false;
    }
    // Any other value was refused just above, so false here means internet.
    out.localService = value == "local";
  } else if (name == "--diagnostics") {
    out.diagnostics = true;
  } else if (name == "--url") {
    if (!NotEmpty(name, value, "an address", error)) return false;
    out.url = value;
  } else if (name == "--example") {
    // On failure out.example keeps its earlier value, but the parse stops anyway.
    if (!ParseExampleId(value, out.example)) {
      error = "--example takes an example id from " + std::to_string(kFirstExample) + " to " +
              std::to_string(kLastExample) + " (see 'orvanta_host examples'), not '" + value + "'";
      return false;
    }
  } else if (name == "--name") {
    if (!NoControlCharacters(name, value, error)) return false;
    // A file name: the plug-in joins it to the folder as given, so a path in it would leave --folder.
    if (value.find('/') != std::string::npos || value == "." || value == "..") {
      error = "--name takes a file name, not '" + value + "'; --folder DIR chooses the folder";
      return false;
    }
    // An empty value passes the checks above and still counts as given.
    out.nameGiven = true;
    out.name = value;
  } else if (name == "--folder") {
    if (!NotEmpty(name, value, "a folder", error) || !NoControlCharacters(name, value, error)) return false;
    out.folder = value;
  } else if (name == "--overwrite") {
    out.overwrite = Overwrite::Yes;
  } else if (name == "--no-overwrite") {
    out.overwrite = Overwrite::No;
  } else if (name == "--save") {
    if (!NotEmpty(name, value, "a file name", error) || !NoControlCharacters(name, value, error)) return false;
    out.saveFile = value;
  }
  return true;
}

// Runs once the whole line is read and command options have been matched; `seen` holds every
// option name given. Layout returns early and never reaches the overwrite check, and the table
// gives it neither option anyway.
bool CheckCommand(const Options& out, const std::set<std::string>& seen, std::string& error) {
  switch (out.command) {
    case Command::None:
      error = "no command given";
      return false;
    case Command::Capture:
      if (seen.count("--url") != 0 && seen.count("--example") != 0) {
        error = "give only one of --url ADDRESS and --example ID";
        return false;
      }
      if (seen.count("--url") == 0 && seen.count("--example") == 0) {
        error = "capture needs either --url ADDRESS or --example ID";
        return false;
      }
      // An example brings its own name; an address does not.
      if (seen.count("--url") != 0 && seen.count("--name") == 0) {
        error = "--url needs --name NAME, the HDR file's name";
        return false;
      }
      break;
    case Command::Layout:
      // Empty when layout came with no second word; ParseCommandLine stores only main or examples
      // here.
      if (out.layout.empty()) {
        error = "layout needs 'main' or 'examples'";
        return false;
      }
      return true;
    case Command::Examples:
    case Command::SkyRig:
      break;
  }
  // The table allows these two only for capture and sky-rig, so this check can only fire for those
  // commands.
  if (seen.count("--overwrite") != 0 && seen.count("--no-overwrite") != 0) {
    error = "--overwrite and --no-overwrite exclude each other";
    return false;
  }
  return true;
}

}  // namespace

// The plug-in default is set first so that a later --plugin replaces it. On the first error this
// returns false; out.command is already set if the command word came before that error, which
// tells the caller which usage to show.
bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error) {
  out.plugin = ORVANTA_DEFAULT_PLUGIN_DIR;
  // Each option name given, used both for the given-twice check and by CheckCommand.
  std::set<std::string> seen;
  // Options of a command may come before it; they are matched to the command once it is known.
  std::set<std::string> pendingCommandOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help is recorded and the scan goes on, so errors in the rest of the line are still reported.
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    // The name ends at the first '=', so --url=a=b gives the value a=b.
    if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const OptionSpec* spec = FindOption(name);
      if (spec == nullptr) {
        error = "unknown option " + name;
        return false;
      }
      std::string value;
      if (spec->takesValue) {
        // What looks like an option is one: `--url --name x` lacks the address. A value that starts with a
        // dash goes after an equals sign.
        const bool nextIsValue = i + 1 < argc && (argv[i + 1][0] != '-' || argv[i + 1][1] == '\0');
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (nextIsValue) {
          value = argv[++i];
        } else {
          error = name + " needs a value (one that starts with '-' goes as " + name + "=VALUE)";
          return false;
        }
      } else if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
      // Flags are refused when repeated too, so --overwrite --overwrite fails.
      if (!seen.insert(name).second) {
        error = name + " is given twice";
        return false;
      }
      // Matched after the loop, because the command may come later: `--url A capture` is accepted.
      if (spec->commands != kEveryCommand) pendingCommandOptions.insert(name);
      if (!Store(out, name, value, error)) return false;
      continue;
    }
    // A lone '-' is no option here; it goes on to the command word checks. -h was handled above.
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    }
    // The first bare word is the command; only layout takes a second one.
    if (out.command == Command::None) {
      if (!CommandFromName(arg, out.command)) {
        error = "unknown command '" + arg + "'";
        return false;
      }
    } else if (out.command == Command::Layout && out.layout.empty()) {
      if (arg != "main" && arg != "examples") {
        error = "layout shows 'main' or 'examples', not '" + arg + "'";
        return false;
      }
      out.layout = arg;
    } else {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
  }
  // Example: `examples --save f` fails with "--save is no option of examples". With no command at
  // all, the first such option in name order is named, since std::set keeps names sorted.
  for (const std::string& name : pendingCommandOptions) {
    if ((FindOption(name)->commands & Bit(out.command)) == 0) {
      error = out.command == Command::None ? name + " belongs to a command; none is given"
                                           : name + " is no option of " + CommandName(out.command);
      return false;
    }
  }
  // Help skips the command checks, so `capture --help` shows usage without --url; the
  // unknown-option and wrong-command errors above still apply.
  if (out.help) return true;
  return CheckCommand(out, seen, error);
}

namespace {

// One line a status, from the one table of them.
std::string ExitStatusLines() {
  // Statuses are padded to five columns: status 2 gives "  2    " followed by its meaning.
  std::string lines;
  for (const ExitStatus& exit : kExitStatuses) {
    const std::string status = std::to_string(exit.status);
    lines += "  " + status + std::string(5 - status.size(), ' ') + exit.meaning + "\n";
  }
  return lines;
}

}  // namespace

// Each command's text ends with the shared options and exit statuses, and Command::None falls
// through to the tool-wide text. ORVANTA_DEFAULT_PLUGIN_DIR is joined to the neighbouring literals
// at compile time, so it must expand to a string literal.
std::string Usage(Command command) {
  const std::string common =
      "Options for every command:\n"
      "  --plugin DIR         the plug-in folder (default: " ORVANTA_DEFAULT_PLUGIN_DIR ")\n"
      "  --host-folder DIR    the host's user folder, which must exist; the plug-in keeps its working\n"
      "                       folder there (default: $XDG_CACHE_HOME/orvanta/user or ~/.cache/orvanta/user,\n"
      "                       made when missing). One orvanta_host at a time uses a host folder; another\n"
      "                       one waits for it, so give parallel runs a host folder each.\n"
      "  --service local|internet\n"
      "                       local (default): a local imagery service on 127.0.0.1 for this run;\n"
      "                       internet: the real service (needs internet access)\n"
      "  --diagnostics        press every button with Shift+Ctrl, so the plug-in prints its diagnostics\n"
      "  -h, --help           this help\n"
      "\n"
      "What a command gives goes to stdout; everything else (boxes, console lines, progress) to stderr.\n"
      "Exit status:\n" +
      ExitStatusLines();
  switch (command) {
    case Command::Capture:
      return "usage: orvanta_host capture (--url ADDRESS --name NAME | --example ID [--name NAME])\n"
             "                            [--folder DIR] [--overwrite | --no-overwrite] [options]\n"
             "\n"
             "Makes an HDR file through the plug-in's dialog: fills in the address, the name and the\n"
             "folder, presses \"CREATE HDR FILE\" and follows the progress to the plug-in's report.\n"
             "A small PNG preview is written beside the HDR file; stdout gets both paths.\n"
             "\n"
             "  --url ADDRESS        the web-map address of a panorama\n"
             "  --example ID         pick example ID (" + std::to_string(kFirstExample) + "-" +
             std::to_string(kLastExample) + ") in the example browser instead\n"
             "  --name NAME          the HDR file's name, without a folder (an example brings its own)\n"
             "  --folder DIR         the output folder, which must exist (default: the one the dialog\n"
             "                       proposes)\n"
             "  --overwrite          answer Yes when the file already exists\n"
             "  --no-overwrite       answer No (the default when stdin is not a terminal)\n"
             "\n"
             "example:\n"
             "  orvanta_host capture --example 9518 --folder out\n"
             "  orvanta_host capture --name square --url 'https://www.google.com/maps/@48.80,2.12,3a,75y/data=!3m4!1e1!3m2!1s17LYVJMPu3wMRFiCW8pdGA!2e0'\n"
             "\n" +
             common;
    case Command::Examples:
      return "usage: orvanta_host examples [options]\n"
             "\n"
             "Lists the example browser's categories and examples with their ids.\n"
             "\n" +
             common;
    case Command::SkyRig:
      return "usage: orvanta_host sky-rig [--save FILE [--overwrite | --no-overwrite]] [options]\n"
             "\n"
             "Presses \"Add HDR Sky Rig\" on an empty document and prints the document,\n"
             "or saves it with --save FILE.\n"
             "\n"
             "  --save FILE          save the document as FILE; its folder must exist\n"
             "  --overwrite          replace FILE when it exists\n"
             "  --no-overwrite       keep an existing FILE (the default when stdin is not a terminal;\n"
             "                       on a terminal the question is asked)\n"
             "\n" +
             common;
    case Command::Layout:
      return "usage: orvanta_host layout main|examples [options]\n"
             "\n"
             "Prints the layout of the main dialog or of the example browser.\n"
             "\n" +
             common;
    case Command::None:
      break;
  }
  return "usage: orvanta_host COMMAND [options]\n"
         "\n"
         "Runs the Orvanta HDR plug-in in the headless host and uses its dialogs as a person would.\n"
         "\n"
         "Commands:\n"
         "  capture     make an HDR file from a panorama address or an example\n"
         "  examples    list the example browser's categories and examples\n"
         "  sky-rig     add the HDR sky rig to an empty document\n"
         "  layout      print the layout of the main dialog or of the example browser\n"
         "\n"
         "'orvanta_host COMMAND --help' describes a command.\n"
         "\n" +
         common;
}

}  // namespace cli
