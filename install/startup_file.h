// The start-up file: the shell lines that set up the environment for an
// installation directory, whether a file already holds them, and appending
// them. The directory is written single-quoted, so that nothing in its name
// is run or expanded when the file is read at the next login.
#pragma once

#include <string>
#include <vector>

namespace zel::install {

// "'text'", with each ' written as '\''.
std::string shell_quote(const std::string& text);

// The lines, without line ends: the marker line, ZELLIB and PATH.
std::vector<std::string> startup_lines(const std::string& install_dir);

enum class StartupCheck { Missing, WithoutLines, WithLines };
// Whether the file can be read and whether a line of it begins with the marker.
StartupCheck check_startup_file(const std::string& path);

// Appends "\n", the lines each ended by "\n", and one more "\n". Appended
// even when the file holds them already; false when it cannot be written.
bool append_startup_lines(const std::string& path, const std::string& install_dir);

}  // namespace zel::install
