// zelmake's command line: options, name=value definitions and targets, and
// the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "make/make_context.h"

namespace zel::make {

// Fills options from the arguments (argv[0] excluded). Unknown options and
// missing option arguments draw warnings and are skipped.
void parse_command_line(Options& options, const std::vector<std::string>& args);

void print_usage(std::FILE* out);

}  // namespace zel::make
