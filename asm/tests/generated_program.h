// A generated assembly program of a given number of source lines: a mix of
// instructions, labels, local labels, literals and literal pools, data,
// alignment, conditionals, variables, macro calls and comments, from a fixed
// seed, so that the same size always gives the same text. Shared by the
// assembler's benchmark, by the test that pins the object and listing it
// gives byte for byte, and (with another seed) by the run a profile-guided
// build of the assembler learns from.
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace zel::as::test {

inline std::string generate(int lines, unsigned seed = 42) {
  std::mt19937 rng(seed);
  std::string s =
      "; generated benchmark source\n"
      "        MACRO\n"
      "$l      SWAP $a, $b\n"
      "$l      EOR $a, $a, $b\n"
      "        EOR $b, $a, $b\n"
      "        EOR $a, $a, $b\n"
      "        MEND\n"
      "        GBLA count\n"
      "        AREA |code|, CODE, READONLY\n        IMPORT ext\n1       NOP\n";
  char buf[200];
  int label = 0;
  // Items until the source has the lines asked for; a few items take
  // several lines.
  for (int i = 0, written = 0; written < lines; ++i) {
    int r1 = int(rng() % 13), r2 = int(rng() % 13), r3 = int(rng() % 13);
    switch (rng() % 21) {
      case 0: std::snprintf(buf, sizeof buf, "l%06d MOV r%d, #%u\n", label++, r1, unsigned(rng() % 256)); break;
      case 1: std::snprintf(buf, sizeof buf, "        ADD r%d, r%d, r%d, LSL #%u\n", r1, r2, r3, unsigned(rng() % 31)); break;
      case 2: std::snprintf(buf, sizeof buf, "        LDR r%d, [r%d, #%u]\n", r1, r2, unsigned(rng() % 4096)); break;
      case 3: std::snprintf(buf, sizeof buf, "        STR r%d, [r%d], #-4 ; post-indexed\n", r1, r2); break;
      case 4:
        std::snprintf(buf, sizeof buf, "        B%s l%06d\n", (rng() & 1) ? "EQ" : "NE",
                      label > 0 ? int(rng() % unsigned(label)) : 0);
        if (label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
        break;
      case 5: std::snprintf(buf, sizeof buf, "        CMP r%d, #0x%X\n", r1, unsigned(rng() % 256) << 8); break;
      case 6: std::snprintf(buf, sizeof buf, "        STMFD sp!, {r%d-r%d, lr}\n", r1 < r2 ? r1 : r2, r1 < r2 ? r2 : r1); break;
      case 7: std::snprintf(buf, sizeof buf, "        LDMFD sp!, {r4-r11, pc}\n"); break;
      case 8: std::snprintf(buf, sizeof buf, "        BL ext\n"); break;
      case 9: std::snprintf(buf, sizeof buf, "1       SUBS r%d, r%d, #1\n", r1, r1); break;
      case 10: std::snprintf(buf, sizeof buf, "        BNE %%B1\n"); break;
      case 11: std::snprintf(buf, sizeof buf, "        LDR r%d, =0x%08X\n", r1, unsigned(rng() % 64) * 0x01010101u + 0x10001u); break;
      case 12: std::snprintf(buf, sizeof buf, "        DCD 0x%X, l%06d\n", unsigned(rng()), label > 0 ? label - 1 : 0); break;
      case 13: std::snprintf(buf, sizeof buf, "; a comment line about nothing in particular\n"); break;
      case 14: std::snprintf(buf, sizeof buf, "        MUL r%d, r%d, r%d\n", r1, r2 == r1 ? (r1 + 1) % 13 : r2, r3); break;
      case 15: std::snprintf(buf, sizeof buf, "        SWAP r%d, r%d\n", r1, r2 == r1 ? (r1 + 1) % 13 : r2); break;
      case 16: std::snprintf(buf, sizeof buf, "        DCB \"text\", %u\n        ALIGN\n", unsigned(rng() % 256)); break;
      case 17:
        std::snprintf(buf, sizeof buf, "        IF count :AND: 1 = 0\n        MOV r%d, #1\n        ELSE\n        MOV r%d, #2\n        ENDIF\n",
                      r1, r2);
        break;
      case 18: std::snprintf(buf, sizeof buf, "count   SETA count + 1\n        DCD count, 0x%X\n", unsigned(rng())); break;
      case 19:
        std::snprintf(buf, sizeof buf, "        LDR r%d, =l%06d\n", r1, label > 0 ? int(rng() % unsigned(label)) : 0);
        if (label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
        break;
      default: std::snprintf(buf, sizeof buf, "        ORR r%d, r%d, #0x%X000000 ; set the top bits\n", r1, r2, unsigned(rng() % 16)); break;
    }
    if (std::string(buf).find("l000000") != std::string::npos && label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
    s += buf;
    for (const char* c = buf; *c; ++c) written += *c == '\n';
    if (i % 400 == 399) s += "        LTORG\n", ++written;
  }
  s += "        END\n";
  return s;
}

}  // namespace zel::as::test
