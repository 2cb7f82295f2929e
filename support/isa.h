// The ZEL instruction set, described once for every tool that reads or writes
// instruction words: the disassembler prints from it, the assembler's encoder
// takes its field positions, opcode table and immediate encoder from it, and
// the simulator's decoder takes its execution classes from it.
//
// What is here: instruction forms with match/mask rows (first matching row
// wins), named fields with an ASCII diagram per encoding format, the fixed
// name tables (conditions, opcodes, shifts, FP operations and constants), the
// assembler's opcode table, rotated immediates and branch offsets, and the
// execution view of the decoder (which differs from the printing view on a few
// odd encodings; `exec_class` names them).
//
// What is not here: text formatting (support/disasm.h), operand parsing or
// diagnostics (the assembler), instruction semantics (the simulator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zel::isa {

// ---------------------------------------------------------------------------
// Fields

// A bit field of an instruction word: `width` bits starting at bit `lsb`.
struct Field {
  uint8_t lsb;
  uint8_t width;

  constexpr uint32_t mask() const { return (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u) << lsb; }
  constexpr uint32_t get(uint32_t word) const { return (word & mask()) >> lsb; }
  constexpr uint32_t max() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
  constexpr bool fits(uint32_t value) const { return value <= max(); }
  // The word with this field replaced by value (excess bits of value dropped).
  constexpr uint32_t put(uint32_t word, uint32_t value) const { return (word & ~mask()) | ((value << lsb) & mask()); }
};

// Bits of one flag.
struct Bit {
  uint8_t pos;
  constexpr uint32_t mask() const { return 1u << pos; }
  constexpr bool get(uint32_t word) const { return (word >> pos) & 1u; }
  constexpr uint32_t put(uint32_t word, bool on) const { return on ? word | mask() : word & ~mask(); }
};

// Fields common to every format.
inline constexpr Field kCond{28, 4};   // condition, see Cond
inline constexpr Field kClass{24, 4};  // bits 27-24: the coarse class the decoder starts from

// Data processing and PSR transfer
//
//   31  28 27 26 25 24   21 20 19  16 15  12 11                           0
//  +------+-----+--+-------+--+------+------+-------------------------------+
//  | cond | 0 0 |I | opcode|S |  Rn  |  Rd  |          operand 2            |
//  +------+-----+--+-------+--+------+------+-------------------------------+
//  operand 2, I = 1:                         |  rot  |       imm8            |
//                                            11    8 7                     0
//  operand 2, I = 0, shift by amount:        | amount  |type|0|    Rm      |
//                                            11      7 6  5 4 3          0
//  operand 2, I = 0, shift by register:      |  Rs   |0|type|1|    Rm      |
//                                            11    8 7 6  5 4 3          0
//
//  MRS: opcode 8 (cpsr) / 10 (spsr), S = 0, Rn = 15, bits 11-0 = 0.
//  MSR: opcode 9 (cpsr) / 11 (spsr), S = 0, Rn = field mask (1 ctl, 8 flg,
//       9 all), Rd = 15, operand 2 as above.
inline constexpr Bit kImmBit{25};       // I: operand 2 (or offset) form
inline constexpr Field kOpcode{21, 4};  // data-processing opcode, see DpOp
inline constexpr Bit kSBit{20};         // S: set flags
inline constexpr Field kRn{16, 4};
inline constexpr Field kRd{12, 4};
inline constexpr Field kRs{8, 4};
inline constexpr Field kRm{0, 4};
inline constexpr Field kRotate{8, 4};   // immediate rotated right by twice this
inline constexpr Field kImm8{0, 8};
inline constexpr Field kImm12{0, 12};   // rotate and imm8 together
inline constexpr Field kShiftAmount{7, 5};
inline constexpr Field kShiftType{5, 2};  // see Shift
inline constexpr Bit kShiftByReg{4};
inline constexpr Bit kSpsrBit{22};        // MRS/MSR: spsr instead of cpsr
inline constexpr Field kPsrFields{16, 4}; // MSR field mask

// Multiply and multiply-accumulate; long multiply
//
//   31  28 27        22 21 20 19  16 15  12 11   8 7     4 3    0
//  +------+------------+--+--+------+------+------+-------+------+
//  | cond | 0 0 0 0 0 0|A |S |  Rd  |  Rn  |  Rs  |1 0 0 1|  Rm  |   MUL, MLA
//  +------+------------+--+--+------+------+------+-------+------+
//  | cond | 0 0 0 0 1|U|A |S | RdHi | RdLo |  Rs  |1 0 0 1|  Rm  |   long multiply
//  +------+----------+-+--+--+------+------+------+-------+------+
//  U (bit 22): signed (SMULL, SMLAL); A (bit 21): accumulate.
inline constexpr Bit kAccumulate{21};
inline constexpr Bit kSigned{22};
inline constexpr Field kMulRd{16, 4};
inline constexpr Field kMulRn{12, 4};
inline constexpr Field kRdHi{16, 4};
inline constexpr Field kRdLo{12, 4};

// Single data swap
//
//   31  28 27     23 22 21 20 19  16 15  12 11      4 3    0
//  +------+---------+--+-----+------+------+---------+------+
//  | cond |0 0 0 1 0|B | 0 0 |  Rn  |  Rd  |0000 1001|  Rm  |
//  +------+---------+--+-----+------+------+---------+------+

// Single data transfer (LDR, STR)
//
//   31  28 27 26 25 24 23 22 21 20 19  16 15  12 11                   0
//  +------+-----+--+--+--+--+--+--+------+------+-----------------------+
//  | cond | 0 1 |I |P |U |B |W |L |  Rn  |  Rd  |        offset         |
//  +------+-----+--+--+--+--+--+--+------+------+-----------------------+
//  I = 0: offset is a 12-bit magnitude; I = 1: a register shifted by an
//  amount (bit 4 must be 0: with I = 1 and bit 4 set the word is undefined).
inline constexpr Bit kPreIndex{24};  // P
inline constexpr Bit kUp{23};        // U: add the offset
inline constexpr Bit kByte{22};      // B (single transfers)
inline constexpr Bit kWriteBack{21}; // W
inline constexpr Bit kLoad{20};      // L
inline constexpr Field kOffset12{0, 12};

// Block data transfer (LDM, STM)
//
//   31  28 27  25 24 23 22 21 20 19  16 15                              0
//  +------+------+--+--+--+--+--+------+---------------------------------+
//  | cond |1 0 0 |P |U |S |W |L |  Rn  |          register list          |
//  +------+------+--+--+--+--+--+------+---------------------------------+
//  S (bit 22) is "^": the user bank, or the PSR with pc.
inline constexpr Bit kUserBank{22};
inline constexpr Field kRegList{0, 16};
inline constexpr Field kBlockMode{23, 2};  // (P, U): see kBlockModeNames

// Branch (B, BL)
//
//   31  28 27  25 24 23                                              0
//  +------+------+--+--------------------------------------------------+
//  | cond |1 0 1 |L |         signed word offset (target - pc - 8) / 4  |
//  +------+------+--+--------------------------------------------------+
inline constexpr Bit kLink{24};
inline constexpr Field kBranchOffset{0, 24};

// Coprocessor data transfer (LDC, STC; LDF, STF on 1; LFM, SFM on 2)
//
//   31  28 27  25 24 23 22 21 20 19  16 15  12 11   8 7               0
//  +------+------+--+--+--+--+--+------+------+------+-----------------+
//  | cond |1 1 0 |P |U |N |W |L |  Rn  | CRd  | cp#  |  offset / 4     |
//  +------+------+--+--+--+--+--+------+------+------+-----------------+
//  N (bit 22): LDC/STC long; with bit 15 the precision of LDF/STF (S D E P)
//  and the register count of LFM/SFM (1 2 3, 0 = 4). For LDF/STF/LFM/SFM the
//  FP register is bits 14-12.
inline constexpr Field kCpNum{8, 4};
inline constexpr Field kCpOffset8{0, 8};
inline constexpr Bit kCpLong{22};
inline constexpr Field kCRd{12, 4};
inline constexpr Field kCRn{16, 4};
inline constexpr Field kCRm{0, 4};

// Coprocessor data operation (CDP) and register transfer (MCR, MRC)
//
//   31  28 27    24 23  20 19  16 15  12 11   8 7  5 4 3    0
//  +------+--------+------+------+------+------+----+-+------+
//  | cond |1 1 1 0 | opc1 | CRn  | CRd  | cp#  |opc2|0| CRm  |   CDP
//  +------+--------+------+------+------+------+----+-+------+
//  | cond |1 1 1 0 |opc1|L| CRn  |  Rd  | cp#  |opc2|1| CRm  |   MCR (L=0), MRC (L=1)
//  +------+--------+----+-+------+------+------+----+-+------+
inline constexpr Field kCdpOp{20, 4};
inline constexpr Field kCrtOp{21, 3};
inline constexpr Field kCpInfo{5, 3};
inline constexpr Bit kCpRegTransfer{4};

// Floating-point operations (coprocessor 1, class 14)
//
//   31  28 27  24 23  20 19 18 16 15 14 12 11   8 7 6 5 4 3 2  0
//  +------+------+------+--+----+--+----+------+-+---+-+-+----+
//  | cond | 1110 |  op  |e | Fn |m | Fd | 0001 |f|rnd|0|c| Fm |   data: m=1 monadic, c=1 constant
//  +------+------+------+--+----+--+----+------+-+---+-+-+----+
//  | cond | 1110 |  op  |e | Fn | Rd   | 0001 |f|rnd|1|c| Fm |   register transfer (FLT FIX WFS ...)
//  +------+------+------+--+----+------+------+-+---+-+-+----+
//  | cond | 1110 |1|cmp|1|0| Fn | 1111 | 0001 |0|00 |1|c| Fm |   compare (CMF CNF CMFE CNFE)
//  +------+------+-+---+-+--+----+------+------+-+---+-+-+----+
//  precision (e, f) = (bit 19, bit 7): S D E P. Coprocessor 1 loads and
//  stores take theirs from (bit 22, bit 15).
inline constexpr Field kFpOp{20, 4};
inline constexpr Field kFpCmpOp{21, 2};
inline constexpr Field kFn{16, 3};
inline constexpr Field kFd{12, 3};
inline constexpr Field kFm{0, 3};
inline constexpr Bit kFpMonadic{15};
inline constexpr Bit kFpConstant{3};
inline constexpr Field kFpRounding{5, 2};

// Software interrupt
//
//   31  28 27    24 23                                            0
//  +------+--------+------------------------------------------------+
//  | cond |1 1 1 1 |                 comment field                  |
//  +------+--------+------------------------------------------------+
inline constexpr Field kSwiNumber{0, 24};

// ---------------------------------------------------------------------------
// Named values

enum class Cond : uint8_t { EQ, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL, NV };
enum class DpOp : uint8_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
enum class Shift : uint8_t { LSL, LSR, ASR, ROR };

inline constexpr uint32_t kPc = 15;  // register number of the program counter

// Printed names; the condition AL prints as nothing.
extern const char* const kCondNames[16];      // "EQ" ... "LE", "", "NV"
extern const char* const kDpOpNames[16];      // "AND" ... "MVN"
extern const char* const kShiftNames[4];      // "LSL" "LSR" "ASR" "ROR"
extern const char* const kBlockModeNames[4];  // by (P, U): "DA" "IA" "DB" "IB"
extern const char kFpPrecisionLetters[4];     // by (high, low) bit pair: 'S' 'D' 'E' 'P'
extern const char* const kFpRoundingNames[4]; // "" "P" "M" "Z"
extern const char* const kFpDyadicNames[16];  // "ADF" ... "XX3"
extern const char* const kFpMonadicNames[16]; // "MVF" ... "NRM"
extern const char* const kFpTransferNames[8]; // "FLT" "FIX" "WFS" "RFS" "WFC" "RFC" "???" "???"
extern const char* const kFpCompareNames[4];  // "CMF" "CNF" "CMFE" "CNFE"
extern const char* const kFpConstantNames[8]; // "#0" ... "#5" "#0.5" "#10"
extern const double kFpConstantValues[8];     // 0 1 2 3 4 5 0.5 10

// Condition code for two letters (upper case), including the assembler's
// aliases HS (= CS) and LO (= CC) and AL; -1 when none.
int cond_from_letters(char first, char second);

// True when conditions a and b are complementary (differ in bit 0 only).
constexpr bool cond_complementary(uint32_t a, uint32_t b) { return (a ^ b) == 1; }

// ---------------------------------------------------------------------------
// Instruction forms (the printing and assembling view)

enum class Form : uint8_t {
  LongMul,         // UMULL SMULL UMLAL SMLAL
  Mul,             // MUL, MLA (kAccumulate)
  Swp,             // SWP, SWPB
  Mrs,
  Msr,
  DataProc,        // the sixteen opcodes, immediate or register operand 2
  Undefined,       // classes 6, 7 with bit 4 set
  SingleTransfer,  // LDR, STR
  BlockTransfer,   // LDM, STM
  Branch,          // B, BL (kLink)
  FpTransfer,      // LDF, STF: coprocessor 1 with P or W set
  FpMultiple,      // LFM, SFM: coprocessor 2 with P or W set
  CopTransfer,     // LDC, STC (any other, or P and W both clear)
  FpDyadic,        // coprocessor 1 data operation, bit 15 clear
  FpMonadic,       // coprocessor 1 data operation, bit 15 set
  CopData,         // CDP
  FpCompare,       // coprocessor 1, bit 4 set, bits 15-12 = 15
  FpRegTransfer,   // coprocessor 1, bit 4 set otherwise: FLT FIX WFS RFS WFC RFC
  CopRegTransfer,  // MRC, MCR
  Swi,
};
inline constexpr int kFormCount = int(Form::Swi) + 1;

const char* form_name(Form form);

// One row of the decoding table: a word w belongs to `form` when
// (w & mask) == match and no earlier row matched.
struct FormRow {
  uint32_t mask;
  uint32_t match;
  Form form;
};

// The decoding table, in priority order; its last rows cover every word, so
// `classify` always finds a form.
extern const FormRow kFormRows[];
extern const std::size_t kFormRowCount;

Form classify(uint32_t word);
// The same by a plain scan of the rows from the first (for tests).
Form classify_by_scan(uint32_t word);

// Questionable encodings the printer marks with " ; (?)": MRS with bits 11-0
// not zero or Rn not 15; MSR with Rd not 15; a monadic FP operation with a
// nonzero first-operand field.
bool questionable(uint32_t word);
bool questionable(uint32_t word, Form form);

// ---------------------------------------------------------------------------
// Operand helpers

// The rotated immediate of a data-processing word: imm8 rotated right by
// 2 * rotate.
constexpr uint32_t rotate_right(uint32_t v, unsigned n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }
constexpr uint32_t rotated_imm(uint32_t word) { return rotate_right(kImm8.get(word), 2 * kRotate.get(word)); }

// Bits 11-0 (rotate and imm8) for value: the smallest rotate r for which
// value rotated left by 2r is below 256. Empty when the value cannot be
// encoded.
std::optional<uint32_t> encode_rotated_imm(uint32_t value);

// Branch: the signed byte offset from pc (= address + 8) and the target.
constexpr int32_t branch_offset(uint32_t word) {
  return int32_t(uint32_t(int32_t(kBranchOffset.get(word) << 8) >> 8) * 4u);
}
constexpr uint32_t branch_target(uint32_t word, uint32_t address) { return address + 8 + uint32_t(branch_offset(word)); }
// Bits 23-0 for a byte offset (offset / 4, two's complement, cut to 24 bits);
// empty when it is unaligned or not within +-0x4000000 (a 26-bit program
// counter wraps, so offsets up to that far reach every address).
std::optional<uint32_t> encode_branch_offset(int64_t offset);

// Signed immediate offset of a single or coprocessor transfer (U applied).
constexpr int32_t transfer_offset(uint32_t word) {
  int32_t magnitude = int32_t(kOffset12.get(word));
  return kUp.get(word) ? magnitude : -magnitude;
}
constexpr int32_t cp_transfer_offset(uint32_t word) {
  int32_t magnitude = int32_t(kCpOffset8.get(word) * 4);
  return kUp.get(word) ? magnitude : -magnitude;
}

// Precision letter index (S D E P = 0..3) of an FP data operation or
// register transfer (bits 19, 7) and of LDF/STF (bits 22, 15).
constexpr uint32_t fp_op_precision(uint32_t word) { return ((word >> 18) & 2) | ((word >> 7) & 1); }
constexpr uint32_t fp_transfer_precision(uint32_t word) { return ((word >> 21) & 2) | ((word >> 15) & 1); }
// Register count of LFM/SFM: (bit 22, bit 15) 01 → 1, 10 → 2, 11 → 3, 00 → 4.
constexpr uint32_t fp_multiple_count(uint32_t word) {
  uint32_t n = fp_transfer_precision(word);
  return n ? n : 4;
}

// ---------------------------------------------------------------------------
// The assembler's opcode table: three-letter names sorted, base words (bits
// 27-0, condition added separately) and the assembler's class numbers. B and
// BL (class 4) are not in it: their base words are kBranchBase and
// kBranchLinkBase.

struct Opcode {
  char name[4];
  uint32_t base;
  uint8_t asm_class;
};
extern const Opcode kOpcodes[];
extern const std::size_t kOpcodeCount;  // 80
inline constexpr uint32_t kBranchBase = 0x0A000000;
inline constexpr uint32_t kBranchLinkBase = 0x0B000000;

// The entry for a three-letter name; null when none.
const Opcode* find_opcode(const char* name3);

// ---------------------------------------------------------------------------
// The execution view: how the simulator selects what to do from bits 27-20
// and 7-4. It agrees with `classify` except on encodings the printer shows
// and the processor ignores or reads differently:
//   - bits 27-20 = 04-07 with bits 7-4 = 1001: no operation (printed as data
//     processing);
//   - SWP with bits 11-8 not zero: still a swap (printed as MRS, marked);
//   - MRS / MSR whose reserved fields are wrong, and bits 27-20 = 30 or 34:
//     no operation (printed as MRS/MSR);
//   - coprocessor words are not split by coprocessor number.

enum class ExecClass : uint8_t {
  Mul,             // MUL, MLA
  MulNop,          // 04-07 with 1001: one internal cycle, nothing else
  LongMul,
  Swp,
  Mrs,
  MsrReg,
  MsrImm,
  PsrNop,          // a PSR transfer with wrong reserved fields, or 30/34
  DataProcReg,
  DataProcImm,
  TransferImm,     // LDR/STR with an immediate offset
  TransferReg,     // LDR/STR with a register offset
  Undefined,
  Block,
  Branch,
  BranchLink,
  CopTransfer,     // LDC/STC (including LDF, STF, LFM, SFM)
  CopData,         // CDP (including FP data operations)
  CopRegTransfer,  // MCR/MRC (including FP compare and register transfer)
  Swi,
};

ExecClass exec_class(uint32_t word);

}  // namespace zel::isa
