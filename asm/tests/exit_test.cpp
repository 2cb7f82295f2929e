// The abnormal ends of a run inside the library: running out of memory
// after the object was opened removes it and gives status 2; the other
// terminations are covered through the program in driver_test.cpp.
#include <gtest/gtest.h>

#include <new>

#include "asm/assembler.h"
#include "asm/tests/asm_harness.h"

namespace zel::as::test {
namespace {

const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                           0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

// Memory runs out when the source is read for the second time (pass 2,
// without the cache).
class ExhaustingFiles : public MemFiles {
 public:
  ReadStatus read(const std::string& name, std::string& out) override {
    if (++count_ == 2) throw std::bad_alloc();
    return MemFiles::read(name, out);
  }

 private:
  int count_ = 0;
};

TEST(Exits, OutOfMemoryRemovesThePartialObject) {
  ExhaustingFiles files;
  files.files["t.s"] = "        AREA |c|, CODE\n        MOV r0, r0\n        END\n";
  char* err_text = nullptr;
  std::size_t err_size = 0;
  std::FILE* err = open_memstream(&err_text, &err_size);
  std::FILE* out = std::fopen("/dev/null", "w");
  int status;
  {
    AssemblerRun run(ConfigBlock(kBlock), files, out, err);
    try {
      status = run.run({"-NOCache", "t.s"}, "zelasm");
    } catch (const std::bad_alloc&) {
      status = run.out_of_memory();
    }
  }
  files.collect();
  std::fclose(err);
  std::fclose(out);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(std::string(err_text, err_size), "host error: out of memory\n");
  EXPECT_EQ(files.written.count("t.o"), 0u);
  std::free(err_text);
}

}  // namespace
}  // namespace zel::as::test
