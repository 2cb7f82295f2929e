// Shell start-up lines for the installed tools.
#include "install/startup_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "install/messages.h"

namespace zel::install {

// Wraps the text in single quotes; each embedded quote closes the quoted part, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::vector<std::string> startup_lines(const std::string& install_dir) {
  std::string dir = install_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // For the root the prefix is empty, giving "/lib" rather than "//lib".
  const std::string join = dir == "/" ? "" : dir;
  return {
      msg::kMarkerLine,
      "export ZELLIB=" + shell_quote(join + "/lib"),
      "export PATH=" + shell_quote(join + "/pc386") + ":\"$PATH\"",
  };
}

StartupCheck check_startup_file(const std::string& path) {
  struct stat st;
  // A directory or other non-regular file also counts as Missing.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return StartupCheck::Missing;
  std::ifstream in(path);
  if (!in) return StartupCheck::Missing;
  const std::string marker = msg::kMarkerLine;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, marker.size(), marker) == 0) return StartupCheck::WithLines;
  return StartupCheck::WithoutLines;
}

bool append_startup_lines(const std::string& path, const std::string& install_dir) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return false;
  // The leading newline keeps the marker on its own line when the file lacks a final line end.
  std::string text = "\n";
  for (const std::string& line : startup_lines(install_dir)) text += line + "\n";
  text += "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write; a failed close also yields false.
  return std::fclose(f) == 0 && written;
}

}  // namespace zel::install
