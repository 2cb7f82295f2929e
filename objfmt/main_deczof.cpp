// deczof: prints ZOF object files.
#include "objfmt/deczof.h"
#include "support/long_options.h"

int main(int argc, char** argv) {
  if (zel::answer_long_options(argc, argv, "-help", "ZOF Decoder Version 3.46 (Z.E.L.) [Dec 16 1993]")) return 0;
  return zel::deczof_main(argc, argv);
}
