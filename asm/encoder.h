// The instruction encoder's interface to the line processor: recognising a
// mnemonic (with its condition and suffixes) and assembling one instruction
// line. Pass 1 checks the operand syntax, gives the operand-form warnings,
// reserves literals and advances the location; pass 2 evaluates the operands
// with final values, checks ranges and emits the word(s) with relocations.
#pragma once

#include <cstdint>
#include <string_view>

#include "asm/context.h"

namespace zel::as {

// Instruction classes (the numbering of the opcode table).
enum InsnClass : uint8_t {
  kClsDataProc = 0, kClsTransfer = 1, kClsSwi = 2, kClsBlock = 3, kClsBranch = 4, kClsAdr = 5,
  kClsFpTransfer = 6, kClsFpDyadic = 7, kClsFpMonadic = 8, kClsFpCompare = 9, kClsFlt = 10, kClsFix = 11,
  kClsFpStatus = 12, kClsFpMultiple = 13, kClsFpMultipleStack = 14, kClsFpMonadic2 = 15, kClsCoproTransfer = 16,
  kClsCdp = 17, kClsMcr = 18, kClsMul = 19, kClsMla = 20, kClsAdrl = 21, kClsSwp = 22, kClsPsr = 23,
  kClsUmull = 24, kClsSmull = 25, kClsUmlal = 26, kClsSmlal = 27,
};

struct Mnemonic {
  uint8_t cls = 0;
  uint32_t word = 0;       // template: base + condition + suffix bits
  uint8_t cond = 14;
  bool stack_form = false;  // LDM/STM FD..EA; LFM/SFM stack forms
  bool has_precision = false;
};

// Recognises an opcode word. False when it is not an instruction.
bool recognise_instruction(AsmContext& ctx, std::string_view word, Mnemonic& m);

// What recognising a mnemonic of this class does besides: floating-point
// instructions are refused once banned, and noted as used. False when
// refused.
bool admit_mnemonic(AsmContext& ctx, uint8_t cls);

// Size in bytes of the instruction (4, or 8 for ADRL).
inline uint32_t instruction_size(const Mnemonic& m) { return m.cls == kClsAdrl ? 8 : 4; }

// Assembles the operands of one instruction at the current (word-aligned)
// location. Errors are reported; nothing is emitted for a failed line.
void assemble_instruction(AsmContext& ctx, const Mnemonic& m, const char* operands);

// Start-up check of the opcode table's order; names the pair out of order.
bool opcode_table_sorted(const char** first, const char** second);

}  // namespace zel::as
