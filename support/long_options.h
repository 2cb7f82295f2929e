// The two options every program answers besides its own: `--help` gives the
// tool's own help text exactly as its own help option does, and `--version`
// prints one line on standard output; both end with status 0. They are taken
// only as the first argument, so that the arguments of an image or of a
// program being run are never mistaken for them.
#pragma once

namespace zel {

// Rewrites a first argument "--help" into `help_option` (the tool's own
// spelling) so that the tool's parser answers it. Returns true after printing
// `version_line` for a first argument "--version": the caller exits with 0.
bool answer_long_options(int argc, char** argv, const char* help_option, const char* version_line);

}  // namespace zel
