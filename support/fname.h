// File names written in either the '/' or the '\' convention: a parser that
// records the parts and the convention, and composers for the DOS ('\') form
// and the host ('/') form. Parts point into the caller's string; lengths are
// size_t so that long host paths are never cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

enum FnameFlags : unsigned {
  kFnameRooted = 8,
  kFnameHasDir = 16,
  kFnameVolumeNoSep = 32,   // C:name
  kFnameVolumeSep = 64,     // C:/name
};

enum FnameSyntax : unsigned {
  kSyntaxBackslash = 2,
  kSyntaxSlash = 3,
  kSyntaxRootedBit = 8,
};

struct parsed_name {
  const char* volume = nullptr;
  std::size_t volume_len = 0;
  const char* path = nullptr;
  std::size_t path_len = 0;
  const char* root = nullptr;
  std::size_t root_len = 0;
  const char* extension = nullptr;  // null when the leaf has no '.'
  std::size_t extension_len = 0;
  unsigned flags = 0;
  unsigned syntax = 0;
  char separator = 0;
  std::size_t prefix_len = 0;  // written by the composers

  std::string_view root_view() const { return {root ? root : "", root_len}; }
  std::string_view extension_view() const { return {extension ? extension : "", extension_len}; }
};

void fname_parse(const char* name, parsed_name* parsed);

// Writes the name in '\' form; returns its length, or -1 (buffer left
// unterminated) when the buffer filled first.
long fname_to_dos(parsed_name* parsed, bool directory, char* buffer, std::size_t size);

// The same composition with '/' between components, for opening on this
// host. A volume prefix is kept as written; stray '\' left inside a part are
// turned into '/'.
long fname_to_host(parsed_name* parsed, bool directory, char* buffer, std::size_t size);

// Convenience: any name, either convention, in host form.
std::string host_file_name(std::string_view name);

}  // namespace zel
