// The linker's command line: the option table, numbers, file arguments with
// their qualifiers and comma separators, -VIA files, the usage text, and the
// fix-ups applied to the settings once every argument is read. Files are
// only listed here; reading them is inputs.cpp's job.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_context.h"

namespace zel::link {

// Reads a number: optional & or 0x/0X (hexadecimal), else decimal, then an
// optional K or M. The empty text is 0. False for any other character or a
// value beyond 32 bits.
bool parse_number(std::string_view text, uint32_t& out);

void print_usage(std::FILE* out, const char* program);

enum class ArgsResult { Ok, Help, Fatal };

// Processes the arguments after the program name.
ArgsResult parse_arguments(LinkContext& ctx, const std::vector<std::string>& args);

// The settings fix-ups that follow the arguments (output kind defaults,
// bases, names, incompatible combinations).
Status finish_settings(LinkContext& ctx);

}  // namespace zel::link
