// deczof: prints ZOF object files.
#include "objfmt/deczof.h"
#include "support/output_check.h"
#include "support/tool_name.h"

// A report that could not be written is a fatal error, not success.
int main(int argc, char** argv) {
  return zel::finish_standard_output(zel::deczof_main(argc, argv), zel::kFatalExitStatus);
}
