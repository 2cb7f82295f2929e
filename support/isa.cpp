// Tables and decoders of the ZEL instruction set (see isa.h). The decoding
// rows are the single source of truth for `classify`; the tests check that
// every form is reachable, that rows never shadow one another in a way that
// loses a form, and that the assembler's base words land in the forms they
// name.
#include "support/isa.h"

#include <cstring>

namespace zel::isa {

const char* const kCondNames[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                    "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
const char* const kDpOpNames[16] = {"AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
                                    "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN"};
const char* const kShiftNames[4] = {"LSL", "LSR", "ASR", "ROR"};
const char* const kBlockModeNames[4] = {"DA", "IA", "DB", "IB"};
const char kFpPrecisionLetters[4] = {'S', 'D', 'E', 'P'};
const char* const kFpRoundingNames[4] = {"", "P", "M", "Z"};
const char* const kFpDyadicNames[16] = {"ADF", "MUF", "SUF", "RSF", "DVF", "RDF", "POW", "RPW",
                                        "RMF", "FML", "FDV", "FRD", "POL", "XX1", "XX2", "XX3"};
const char* const kFpMonadicNames[16] = {"MVF", "MNF", "ABS", "RND", "SQT", "LOG", "LGN", "EXP",
                                         "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "URD", "NRM"};
const char* const kFpTransferNames[8] = {"FLT", "FIX", "WFS", "RFS", "WFC", "RFC", "???", "???"};
const char* const kFpCompareNames[4] = {"CMF", "CNF", "CMFE", "CNFE"};
const char* const kFpConstantNames[8] = {"#0", "#1", "#2", "#3", "#4", "#5", "#0.5", "#10"};
const double kFpConstantValues[8] = {0, 1, 2, 3, 4, 5, 0.5, 10};

int cond_from_letters(char first, char second) {
  if (first == 'H' && second == 'S') return int(Cond::CS);
  if (first == 'L' && second == 'O') return int(Cond::CC);
  if (first == 'A' && second == 'L') return int(Cond::AL);
  for (int c = 0; c < 16; ++c) {
    const char* name = kCondNames[c];
    if (name[0] == first && name[0] != 0 && name[1] == second) return c;
  }
  return -1;
}

// Priority order matters: the multiply, swap and PSR-transfer rows carve
// their encodings out of the data-processing space, and the coprocessor-1 and
// -2 rows out of the generic coprocessor space.
constexpr FormRow kFormRows[] = {
    {0x0F8000F0, 0x00800090, Form::LongMul},        // 0000 1xxx ... 1001
    {0x0FC000F0, 0x00000090, Form::Mul},            // 0000 00xx ... 1001
    {0x0FB00FF0, 0x01000090, Form::Swp},            // 0001 0B00 .... 0000 1001
    {0x0DB00000, 0x01000000, Form::Mrs},            // 00I1 0x00: opcode 8/10, S clear
    {0x0DB00000, 0x01200000, Form::Msr},            // 00I1 0x10: opcode 9/11, S clear
    {0x0C000000, 0x00000000, Form::DataProc},       // 00xx
    {0x0E000010, 0x06000010, Form::Undefined},      // 011x with bit 4
    {0x0C000000, 0x04000000, Form::SingleTransfer}, // 01xx
    {0x0E000000, 0x08000000, Form::BlockTransfer},  // 100x
    {0x0E000000, 0x0A000000, Form::Branch},         // 101x
    {0x0F200000, 0x0C000000, Form::CopTransfer},    // 110x with P and W clear: never FP
    {0x0E000F00, 0x0C000100, Form::FpTransfer},     // 110x on coprocessor 1
    {0x0E000F00, 0x0C000200, Form::FpMultiple},     // 110x on coprocessor 2
    {0x0E000000, 0x0C000000, Form::CopTransfer},    // 110x otherwise
    {0x0F008F10, 0x0E008100, Form::FpMonadic},      // 1110, cp 1, bit 15, bit 4 clear
    {0x0F000F10, 0x0E000100, Form::FpDyadic},       // 1110, cp 1, bit 4 clear
    {0x0F000010, 0x0E000000, Form::CopData},        // 1110, bit 4 clear
    {0x0F00FF10, 0x0E00F110, Form::FpCompare},      // 1110, cp 1, Rd 15, bit 4
    {0x0F000F10, 0x0E000110, Form::FpRegTransfer},  // 1110, cp 1, bit 4
    {0x0F000010, 0x0E000010, Form::CopRegTransfer}, // 1110, bit 4
    {0x0F000000, 0x0F000000, Form::Swi},            // 1111
};
constexpr std::size_t kFormRowCount = sizeof kFormRows / sizeof kFormRows[0];

namespace {

// For speed: the first row that can match a word, by its bits 27-20 and
// 7-4. Scanning starts there; the result is the same as scanning from row 0.
// Made by the compiler, so that no program spends its start on it.
struct FirstRowTable {
  uint8_t first[4096] = {};
  constexpr FirstRowTable() {
    constexpr uint32_t kKeyMask = 0x0FF000F0;
    for (uint32_t key = 0; key < 4096; ++key) {
      const uint32_t word = (key >> 4) << 20 | (key & 0xF) << 4;
      uint8_t r = 0;
      while (r < kFormRowCount && (word & kFormRows[r].mask & kKeyMask) != (kFormRows[r].match & kKeyMask)) ++r;
      first[key] = r;
    }
  }
};

constexpr FirstRowTable kFirstRow;

}  // namespace

Form classify(uint32_t word) {
  const uint32_t key = (word >> 16 & 0xFF0) | (word >> 4 & 0xF);
  for (std::size_t r = kFirstRow.first[key]; r < kFormRowCount; ++r)
    if ((word & kFormRows[r].mask) == kFormRows[r].match) return kFormRows[r].form;
  return Form::Undefined;  // not reached: the rows cover every word
}

Form classify_by_scan(uint32_t word) {
  for (const FormRow& row : kFormRows)
    if ((word & row.mask) == row.match) return row.form;
  return Form::Undefined;
}

const char* form_name(Form form) {
  static const char* const names[kFormCount] = {
      "LongMul",     "Mul",        "Swp",           "Mrs",           "Msr",
      "DataProc",    "Undefined",  "SingleTransfer", "BlockTransfer", "Branch",
      "FpTransfer",  "FpMultiple", "CopTransfer",   "FpDyadic",      "FpMonadic",
      "CopData",     "FpCompare",  "FpRegTransfer", "CopRegTransfer", "Swi"};
  int i = int(form);
  return i >= 0 && i < kFormCount ? names[i] : "?";
}

bool questionable(uint32_t word) { return questionable(word, classify(word)); }

bool questionable(uint32_t word, Form form) {
  switch (form) {
    case Form::Mrs: return kImm12.get(word) != 0 || kRn.get(word) != kPc;
    case Form::Msr: return kRd.get(word) != kPc;
    case Form::FpMonadic: return kFn.get(word) != 0;
    default: return false;
  }
}

std::optional<uint32_t> encode_rotated_imm(uint32_t value) {
  if (value < 256) return value;
  // The smallest rotation that fits, found without a branch per rotation:
  // which rotation fits depends on the value, and a loop that stops at the
  // first would be mispredicted about as often as not.
  uint32_t fits = 0;
  for (uint32_t r = 1; r < 16; ++r) fits |= uint32_t(rotate_right(value, 32 - 2 * r) < 256) << r;  // rotate left by 2r
  if (!fits) return std::nullopt;
  const uint32_t r = uint32_t(__builtin_ctz(fits));
  return (r << 8) | rotate_right(value, 32 - 2 * r);
}

std::optional<uint32_t> encode_branch_offset(int64_t offset) {
  if (offset % 4 != 0) return std::nullopt;
  if (offset <= -0x4000000 || offset >= 0x4000000) return std::nullopt;
  return uint32_t(offset / 4) & kBranchOffset.mask();
}

// clang-format off
const Opcode kOpcodes[] = {
    {"ABS", 0x0E208100, 8},  {"ACS", 0x0EC08100, 8},  {"ADC", 0x00A00000, 0},  {"ADD", 0x00800000, 0},
    {"ADF", 0x0E000100, 7},  {"ADR", 0x020F0000, 5},  {"AND", 0x00000000, 0},  {"ASN", 0x0EB08100, 8},
    {"ATN", 0x0ED08100, 8},  {"BIC", 0x01C00000, 0},  {"CDP", 0x0E000000, 17}, {"CMF", 0x0E90F110, 9},
    {"CMN", 0x01700000, 0},  {"CMP", 0x01500000, 0},  {"CNF", 0x0EB0F110, 9},  {"COS", 0x0E908100, 8},
    {"DVF", 0x0E400100, 7},  {"EOR", 0x00200000, 0},  {"EXP", 0x0E708100, 8},  {"FDV", 0x0EA00100, 7},
    {"FIX", 0x0E100110, 11}, {"FLT", 0x0E000110, 10}, {"FML", 0x0E900100, 7},  {"FRD", 0x0EB00100, 7},
    {"LDC", 0x0C100000, 16}, {"LDF", 0x0C100100, 6},  {"LDM", 0x08100000, 3},  {"LDR", 0x04100000, 1},
    {"LEA", 0x020F0000, 5},  {"LFM", 0x0C100200, 13}, {"LGN", 0x0E608100, 8},  {"LOG", 0x0E508100, 8},
    {"MCR", 0x0E000010, 18}, {"MLA", 0x00200090, 20}, {"MNF", 0x0E108100, 8},  {"MOV", 0x01A00000, 0},
    {"MRC", 0x0E100010, 18}, {"MRS", 0x01000000, 23}, {"MSR", 0x01200000, 23}, {"MUF", 0x0E100100, 7},
    {"MUL", 0x00000090, 19}, {"MVF", 0x0E008100, 8},  {"MVN", 0x01E00000, 0},  {"NRM", 0x0EF08100, 15},
    {"ORR", 0x01800000, 0},  {"POL", 0x0EC00100, 7},  {"POW", 0x0E600100, 7},  {"QMA", 0x00200090, 20},
    {"QML", 0x00000090, 19}, {"RDF", 0x0E500100, 7},  {"RFC", 0x0E500110, 12}, {"RFS", 0x0E300110, 12},
    {"RMF", 0x0E800100, 7},  {"RND", 0x0E308100, 8},  {"RPW", 0x0E700100, 7},  {"RSB", 0x00600000, 0},
    {"RSC", 0x00E00000, 0},  {"RSF", 0x0E300100, 7},  {"SBC", 0x00C00000, 0},  {"SFM", 0x0C000200, 13},
    {"SIN", 0x0E808100, 8},  {"SML", 0x00E00090, 27}, {"SMU", 0x00C00090, 25}, {"SQT", 0x0E408100, 8},
    {"STC", 0x0C000000, 16}, {"STF", 0x0C000100, 6},  {"STM", 0x08000000, 3},  {"STR", 0x04000000, 1},
    {"SUB", 0x00400000, 0},  {"SUF", 0x0E200100, 7},  {"SWI", 0x0F000000, 2},  {"SWP", 0x01000090, 22},
    {"TAN", 0x0EA08100, 8},  {"TEQ", 0x01300000, 0},  {"TST", 0x01100000, 0},  {"UML", 0x00A00090, 26},
    {"UMU", 0x00800090, 24}, {"URD", 0x0EE08100, 15}, {"WFC", 0x0E400110, 12}, {"WFS", 0x0E200110, 12},
};
// clang-format on
const std::size_t kOpcodeCount = sizeof kOpcodes / sizeof kOpcodes[0];

const Opcode* find_opcode(const char* name3) {
  std::size_t lo = 0, hi = kOpcodeCount;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    int c = std::strncmp(name3, kOpcodes[mid].name, 3);
    if (c == 0) return &kOpcodes[mid];
    if (c < 0) hi = mid; else lo = mid + 1;
  }
  return nullptr;
}

ExecClass exec_class(uint32_t word) {
  const uint32_t b = (word >> 20) & 0xFF;  // bits 27-20
  const uint32_t low = (word >> 4) & 0xF;  // bits 7-4
  const bool msr_ok = kRd.get(word) == kPc && ((word >> 17) & 3) == 0;
  if (b < 0x20) {
    if (low == 9) {
      if (b < 0x04) return ExecClass::Mul;
      if (b < 0x08) return ExecClass::MulNop;
      if (b < 0x10) return ExecClass::LongMul;
      if (b == 0x10 || b == 0x14) return ExecClass::Swp;
    }
    if (b == 0x10 || b == 0x14)
      return kRn.get(word) == kPc && kImm12.get(word) == 0 ? ExecClass::Mrs : ExecClass::PsrNop;
    if (b == 0x12 || b == 0x16) return msr_ok ? ExecClass::MsrReg : ExecClass::PsrNop;
    return ExecClass::DataProcReg;
  }
  if (b < 0x40) {
    if (b == 0x30 || b == 0x34) return ExecClass::PsrNop;
    if (b == 0x32 || b == 0x36) return msr_ok ? ExecClass::MsrImm : ExecClass::PsrNop;
    return ExecClass::DataProcImm;
  }
  if (b < 0x60) return ExecClass::TransferImm;
  if (b < 0x80) return (word & 0x10) ? ExecClass::Undefined : ExecClass::TransferReg;
  if (b < 0xA0) return ExecClass::Block;
  if (b < 0xB0) return ExecClass::Branch;
  if (b < 0xC0) return ExecClass::BranchLink;
  if (b < 0xE0) return ExecClass::CopTransfer;
  if (b < 0xF0) return (word & 0x10) ? ExecClass::CopRegTransfer : ExecClass::CopData;
  return ExecClass::Swi;
}

}  // namespace zel::isa
