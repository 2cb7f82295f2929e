// Test harness: runs the assembler in-process over source held in memory,
// with an in-memory file system, capturing standard output, diagnostics and
// every file written; helpers read the object's areas back through the
// shared ZOF reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/context.h"

namespace zel::as::test {

// Files held in memory; created files are captured when closed.
class MemFiles : public FileHost {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> written;  // by host name, once closed
  std::map<std::string, int> reads;            // times each name was read

  ReadStatus read(const std::string& name, std::string& out) override;
  std::FILE* create(const std::string& name) override;
  void remove(const std::string& name) override;
  ~MemFiles() override;
  // Moves closed memory streams into `written`.
  void collect();

 private:
  struct Stream {
    std::string name;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
  };
  std::vector<Stream*> streams_;
};

struct Assembled {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> written;
  std::vector<uint8_t> object;  // t.o when it was written
  std::map<std::string, int> reads;
  uint64_t replayed = 0;  // lines pass 2 took from pass 1's records

  bool has_object() const { return !object.empty(); }
  // Contents of area i (0-based) of the object.
  std::vector<uint8_t> area(unsigned i = 0) const;
  // The words of area i, in the object's byte order.
  std::vector<uint32_t> words(unsigned i = 0) const;
  // Relocations of area i as (offset, flags word).
  std::vector<std::pair<uint32_t, uint32_t>> relocs(unsigned i = 0) const;
  // Names of the object's symbols in table order, and the string table bytes.
  std::vector<std::string> symbol_names() const;
};

// Assembles `source` as t.s (object t.o) with extra arguments before the file
// name, and extra files on the in-memory disk. Without `line_records` pass 2
// reads every line again instead of replaying pass 1's records.
Assembled assemble_text(const std::string& source, const std::vector<std::string>& args = {},
                        const std::map<std::string, std::string>& files = {}, bool line_records = true);

// The same with a full argument list (no file added).
Assembled run_assembler(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
                        bool line_records = true);

// A code area around instruction lines, and the words of the result.
std::string in_code_area(const std::string& lines);
std::string in_data_area(const std::string& lines);

}  // namespace zel::as::test
