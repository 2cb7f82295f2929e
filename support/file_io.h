// Whole-file reading and writing on the host, with status results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum class ReadStatus { Ok, CannotOpen, ReadFailed };

// Reads the whole of a file. A directory or other file that cannot be read as
// a stream gives ReadFailed; so does a stream (a pipe or a device such as
// /dev/zero) that goes on past `stream_limit` bytes, which would otherwise be
// read until memory ran out. A regular file's size is known and not limited.
constexpr std::size_t kStreamReadLimit = std::size_t(256) << 20;
ReadStatus read_whole_file(const std::string& path, std::vector<uint8_t>& out,
                           std::size_t stream_limit = kStreamReadLimit);

// Writes bytes to path (created or truncated); false on any failure, in which
// case the file is removed (only when it is the regular file it created).
bool write_whole_file(const std::string& path, const void* data, std::size_t size);

}  // namespace zel
