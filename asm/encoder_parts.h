// Pieces the encoder's files share: the operand readers that several classes
// use (second operand, shifts, the immediate encoder, addresses of transfers)
// and one encoding function per group of classes. Each function parses the
// operands at p; in pass 1 it checks syntax and gives the operand-form
// warnings, in pass 2 it also checks ranges; it returns the finished word(s)
// (meaningful in pass 2) or false after reporting an error.
#pragma once

#include <cstdint>
#include <optional>

#include "asm/areas.h"
#include "asm/encoder.h"
#include "asm/expr.h"

namespace zel::as {

// Up to two words (ADRL) and the relocation of the first. A trial encoding
// of a literal load gives the word without its offset and the pool entry
// it asks for (`literal`), which the pass places.
struct Encoded {
  uint32_t words[2] = {0, 0};
  int count = 1;
  bool has_reloc = false;
  bool literal = false;
  Reloc::Kind reloc_kind = Reloc::Kind::WordArea;
  SymbolId reloc_symbol = kNoSymbol;
  uint32_t reloc_area = 0;
  LiteralRequest literal_request;
  void relocate(Reloc::Kind kind, SymbolId symbol, uint32_t area) {
    has_reloc = true;
    reloc_kind = kind;
    reloc_symbol = symbol;
    reloc_area = area;
  }
};

// Emits finished words at the current location (pass 2: with the
// relocation and the banked-register check).
void emit_encoded(AsmContext& ctx, const Encoded& e);

// The pool entry of a literal load and, in pass 2, the offset to it in `w`
// (the load's word). False after reporting, as the load would.
bool place_literal_load(AsmContext& ctx, const LiteralRequest& request, uint32_t& w);

// Pass 1: tries the instruction's pass-2 encoding, quietly. True when the
// words are finished: nothing in the operands can change before pass 2
// (registers, constants, labels already placed), and the encoding gave no message at
// all, neither pass 2's nor one pass 1 would have given. Otherwise nothing
// has happened and the line is assembled the usual way.
bool finish_in_pass1(AsmContext& ctx, const Mnemonic& m, const char* operands, Encoded& e);

// ---- Shared readers ----
ExprOptions operand_options(const AsmContext& ctx, bool external = false);
void warn_pass1(AsmContext& ctx, const char* message);
bool core_reg(AsmContext& ctx, const char*& p, uint32_t& r);
bool comma(AsmContext& ctx, const char*& p);
bool expect_hash(AsmContext& ctx, const char*& p);

// The immediate encoder with the complementary-opcode substitution: on
// success `word` has I set, bits 11-0 filled and perhaps its opcode changed.
bool encode_dp_immediate(uint32_t value, uint32_t& word);

// "Rm{, shift}" into bits 11-0 (register forms). Register-specified shifts
// are refused (with "Missing hash") when !allow_register_shift.
bool parse_shifted_register(AsmContext& ctx, const char*& p, bool allow_register_shift, uint32_t& bits);

// The second operand of data processing and MSR: "#expr{, rot}" or a shifted
// register. With `complement` the immediate may change the opcode.
bool parse_operand2(AsmContext& ctx, const char*& p, bool complement, uint32_t& word);

// The "expression" form of a transfer address once it is read: a label
// (pc-relative, relocated when external), a register-relative symbol (its
// base register, based when its map is) or a plain number (pc-relative).
// Gives the base register and the offset from it; false after an error.
bool transfer_address_offset(AsmContext& ctx, const ExprResult& r, Encoded& out, uint32_t& base, int64_t& offset);

// ---- Classes ----
bool encode_data_processing(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_multiply(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_long_multiply(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_swap(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_psr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_swi(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_branch(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_single_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_block_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_adr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_fp_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_fp_multiple(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_copro_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_fp_operation(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_fp_register_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_cdp(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);
bool encode_mcr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out);

// Pass 2: the banked-register check of a word against the previous
// instruction of the same area.
void check_banked_registers(AsmContext& ctx, uint32_t word);
// Whether check_banked_registers could speak of any word after `prev`.
bool may_bank_next(const AsmContext& ctx, uint32_t prev);

}  // namespace zel::as
