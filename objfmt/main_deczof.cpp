// deczof: prints ZOF object files.
#include "objfmt/deczof.h"
#include "support/long_options.h"
#include "support/output_check.h"
#include "support/tool_name.h"

// A report that could not be written is a fatal error, not success.
int main(int argc, char** argv) {
  if (zel::answer_long_options(argc, argv, "-help", "ZOF Decoder Version 3.46 (Z.E.L.) [Dec 16 1993]"))
    return zel::finish_standard_output(0, zel::kFatalExitStatus);
  return zel::finish_standard_output(zel::deczof_main(argc, argv), zel::kFatalExitStatus);
}
