// The test programs.
#include "dbg/tests/fixtures.h"

namespace zel::test {

const char* const kModaSource =
    "/* moda.c */\n"
    "int g = 42;\n"
    "int main(void) {\n"
    "  int i = 1;\n"
    "  f(i); i = 0;\n"
    "  return i; }\n";
const char* const kModbSource =
    "/* modb.c */\n"
    "int f(int n) {\n"
    "  n = n + 1;\n"
    "  return n; }\n";

// Code, data and tables line up by hand. The 128-byte header puts main at 0x8080, its eight words
// reach f at 0x80A0, and f's five words end at kCData, where the data begins.
ZifLayout c_program(ByteOrder order, uint8_t version) {
  ZifLayout layout;
  layout.order = order;
  layout.base = kCBase;
  layout.entry_offset = kCMain - kCBase;
  layout.code = {
      0xE1A0C00D, 0xE92DD800, 0xE24CB004,  // main: entry sequence
      0xE3A00001,                          // body: MOV r0, #1
      0xEB000002,                          // BL f
      0xE3A00000,                          // MOV r0, #0
      0xE91BA800,                          // LDMDB fp, {fp, sp, pc}
      0xE1A00000,
      0xE1A0C00D, 0xE92DD800, 0xE24CB004,  // f: entry sequence
      0xE2800001,                          // ADD r0, r0, #1
      0xE91BA800,
  };
  const uint32_t d = kCData;
  // Data words in order are g, msg's pointer to the text at d + 108, arr's 20 ints, p's x and y,
  // c, the two modules' count statics (7 and 9), two text words and msg1's pointer to d + 112.
  // That makes 30 words, the 120 bytes each section declares.
  layout.data = {42, d + 108};
  for (uint32_t i = 0; i < 20; ++i) layout.data.push_back(i);
  // Text is bytes: its words depend on the byte order.
  bool big = order == ByteOrder::Big;
  layout.data.insert(layout.data.end(), {3, 4, 1, 7, 9, big ? 0x68690A00u : 0x000A6968u, big ? 0x78000000u : 0x78u, d + 112});
  layout.symbols = {{"main", kCMain}, {"f", kCF}, {"g", d}, {"a_very_long_symbol_name_x", d + 4},
                  {"Image$$RO$$Base", kCBase}, {"madrigal", d + 108}};

  using S = ZsdSection;
  ZsdSection a(order, 1, version, "src/moda.c", kCMain, 0x20, d, 120);
  uint32_t point = a.structure({{"x", 0, S::base_type(12)}, {"y", 4, S::base_type(12)}}, 8);
  uint32_t point_name = a.named_type("point", S::item_type(point));
  // Twenty 4-byte elements with bounds 0 and 19 give arr 80 bytes, from d + 8 up to p at d + 88.
  uint32_t ints = a.array(4, 2 | 8, S::base_type(12), 0, 19);
  uint32_t color = a.enumeration(S::base_type(12), 0, {"red", "green", "blue"});
  a.variable("g", S::base_type(12), 1, d);
  a.variable("msg", S::base_type(20, 1), 1, d + 4);
  a.variable("arr", S::item_type(ints), 1, d + 8);
  a.variable("p", S::item_type(point_name), 1, d + 88);
  a.variable("c", S::item_type(color), 1, d + 96);
  // count has storage class 2 here and in modb, at different addresses, so the tests can tell the
  // two statics apart.
  a.variable("count", S::base_type(12), 2, d + 100);
  a.variable("msg1", S::base_type(20, 1), 1, d + 116);
  uint32_t main = a.procedure("main", S::base_type(12), 0, 3, kCMain, kCMain + 12, 1);
  a.variable("i", S::base_type(12), 3, uint32_t(-16), 4);
  a.begin_scope(kCMain + 16);
  a.variable("inner", S::base_type(22), 4, 5, 5);
  a.end_scope(kCMain + 24);
  // main's one return is the LDMDB at kCMain + 24. Its limit, kCMain + 0x20, is where f begins.
  a.end_procedure(main, 6, kCMain + 0x20, {kCMain + 24}, 1);
  zsd::LineEncoder ea(order, version);
  // Address increments sum to 12 + 4 + 4 + 4 + 8 = 32, the fragment's 0x20 bytes. From version 3
  // the third statement stays on the same line instead of taking a zero line step.
  ea.add(12, 1);
  ea.add(4, 1);
  if (version >= 3) ea.add_same_line(4, 5);
  else ea.add(4, 0);
  ea.add(4, 1);
  ea.add(8, 0);
  // This returns index 1, the file that main's items already named; finish patches their file
  // words to this entry.
  a.file("moda.c", {{3, 6, kCMain, 0x20, ea.bytes()}});

  ZsdSection b(order, 1, version, "modb.c", kCF, 0x14, d, 120);
  b.variable("count", S::base_type(12), 2, d + 104);
  uint32_t f = b.procedure("f", S::base_type(12), 1, 2, kCF, kCF + 12, 1);
  b.variable("n", S::base_type(12), 4, 0, 2);
  b.end_procedure(f, 4, kCF + 0x14, {kCF + 16}, 1);
  zsd::LineEncoder eb(order, version);
  // modb's increments, 12 + 4 + 4, cover f's 0x14 bytes.
  eb.add(12, 1);
  eb.add(4, 1);
  eb.add(4, 0);
  b.file("modb.c", {{2, 4, kCF, 0x14, eb.bytes()}});

  layout.sections = {a.finish(), b.finish()};
  return layout;
}

ZifLayout loop_program() {
  ZifLayout layout;
  // With the default base 0x8000, entry offset 0x80 puts main just after the header, and loop is
  // the next word.
  layout.entry_offset = kLoopMain - kCBase;
  layout.code = {0xE3A00000, 0xE2800001, 0xE350000A, 0x1AFFFFFC, 0xEF000011};
  layout.data = {0};
  layout.symbols = {{"main", kLoopMain}, {"loop", kLoopLoop}};
  return layout;
}

}  // namespace zel::test
