// Whole-file reading and writing on the host, with status results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum class ReadStatus { Ok, CannotOpen, ReadFailed };

// Reads the whole of a regular file. A directory or other file that cannot be
// read as a stream gives ReadFailed.
ReadStatus read_whole_file(const std::string& path, std::vector<uint8_t>& out);

// Writes bytes to path (created or truncated); false on any failure, in which
// case the file is removed.
bool write_whole_file(const std::string& path, const void* data, std::size_t size);

}  // namespace zel
