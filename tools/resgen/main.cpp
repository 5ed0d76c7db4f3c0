// orvanta_resgen OUTDIR: writes the plug-in's resource files. The build target regenerate_res runs it for res/.
#include <iostream>
#include <string>

#include "resgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvanta_resgen OUTDIR\n";
    return 2;
  }
  std::string error;
  if (!resgen::Generate(argv[1], error)) {
    std::cerr << "orvanta_resgen: " << error << "\n";
    return 1;
  }
  return 0;
}
