// deczof: prints ZOF object files.
#include "objfmt/deczof.h"

int main(int argc, char** argv) { return zel::deczof_main(argc, argv); }
