/*
 * Decides whether an existing file may be replaced: an --overwrite choice answers directly;
 * otherwise the question is asked only when stdin is a terminal, and only a reply starting with y
 * or Y means yes.
 */
#include "cli_overwrite.h"

#include <unistd.h>

namespace cli {

Replace OverwritePolicy::MayReplace(const std::string& question, Printer& out) const {
  switch (overwrite_) {
    case Overwrite::Yes: return Replace::Yes;
    case Overwrite::No: return Replace::No;
    case Overwrite::Ask: break;
  }
  if (isatty(STDIN_FILENO) != 1) return Replace::NoTerminal;
  std::string reply;
  if (!out.Ask(question + " [y/N] ", reply)) return Replace::No;
  return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y') ? Replace::Yes : Replace::No;
}

}  // namespace cli
