// zellib: the librarian program; everything is in link/librarian.cpp.
#include "link/librarian.h"
#include "support/long_options.h"
#include "support/output_check.h"

int main(int argc, char** argv) {
  if (zel::answer_long_options(argc, argv, "-h", "ZEL librarian (zellib) [Dec 16 1993]")) return 0;
  return zel::finish_standard_output(zel::lib::zellib_main(argc, argv), 1);
}
