// The linker's run: link() is the list of passes over one LinkContext;
// zellink_main() reads the command line, runs the link and finishes it
// (summary line, removal of garbage output, exit status).
#pragma once

#include <string>
#include <vector>

#include "link/link_context.h"
#include "support/config_block.h"

namespace zel::link {

// Every pass in order, from identifying the inputs to writing the output.
Status link(LinkContext& ctx);

// The finishing steps; returns the exit status (0, or 1 after an error or
// fatal message).
int finish_link(LinkContext& ctx, Status status);

// The whole program. `config` is the program's configuration block (tool
// id 4; option byte 0 is the default -MATCH value). `on_file_created` is
// told each output file name as it is created, so that a signal handler can
// remove it.
int zellink_main(int argc, char** argv, const ConfigBlock& config, void (*on_file_created)(const char*));

}  // namespace zel::link
