// Writes the test programs to files, for trying the debugger by hand and for
// seeding the fuzz targets: make_fixture <dir>.
#include <cstdio>
#include <string>

#include "dbg/tests/fixtures.h"
#include "support/file_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixture <dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  auto c = zel::test::build_zif(zel::test::c_program());
  auto big = zel::test::build_zif(zel::test::c_program(zel::ByteOrder::Big));
  auto loop = zel::test::build_zif(zel::test::loop_program());
  bool ok = zel::write_whole_file(dir + "/loop.zif", loop.data(), loop.size()) && zel::write_whole_file(dir + "/cprog.zif", c.data(), c.size()) &&
            zel::write_whole_file(dir + "/cprog_big.zif", big.data(), big.size()) &&
            zel::write_whole_file(dir + "/moda.c", zel::test::kModaSource, std::string(zel::test::kModaSource).size()) &&
            zel::write_whole_file(dir + "/modb.c", zel::test::kModbSource, std::string(zel::test::kModbSource).size());
  return ok ? 0 : 1;
}
