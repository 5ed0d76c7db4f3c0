// Whether an existing file may be replaced: one answer for every file orvanta_host would replace, the
// plug-in's HDR file (its "File already exists." question), its preview, and sky-rig's --save FILE.
#pragma once
#include <string>

#include "cli_options.h"
#include "cli_output.h"

namespace cli {

enum class Replace { Yes, No, NoTerminal };  // NoTerminal: no, since nobody could be asked

class OverwritePolicy {
 public:
  explicit OverwritePolicy(Overwrite overwrite) : overwrite_(overwrite) {}

  // --overwrite: yes; --no-overwrite: no; neither: `question` is asked on the terminal, and without one
  // the answer is no.
  Replace MayReplace(const std::string& question, Printer& out) const;

  // --no-overwrite: no existing file is replaced, not even one nobody asks about (an empty leftover, the
  // preview beside a new HDR file).
  bool ReplacesNothing() const { return overwrite_ == Overwrite::No; }

 private:
  Overwrite overwrite_;
};

}  // namespace cli
