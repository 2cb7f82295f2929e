// The value embedded in a relocatable instruction (or short instruction
// sequence) and writing a new value back: B/BL offsets, load/store
// immediate offsets, and ADD/SUB-immediate sequences of up to three
// instructions with an optional trailing load/store.
//
//   B/BL        cond 101L  offset24                      (bits 27-25 = 101)
//   LDR/STR imm cond 010P UBWL  Rn  Rd  offset12          (bits 27-25 = 010)
//   ADD/SUB imm cond 0010 100S / 0010 010S Rn Rd rot imm8 (bits 27-20 = 0x28 / 0x24)
//
// A sequence never reads past the words it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/byte_order.h"

namespace zel::link {

constexpr int kNoInstrCount = -1;  // II of pre-300 objects: "none"

enum class InstrKind { None, Branch, LoadStore, AddSub };

struct InstrSeq {
  InstrKind kind = InstrKind::None;
  unsigned add_count = 0;   // ADD/SUB instructions
  bool load_store = false;  // a trailing (or lone) load/store
};

// Recognises the sequence at p (`words` words available) under count ii.
InstrSeq recognise_instr(const uint8_t* p, std::size_t words, ByteOrder order, int ii);

// The value the sequence carries.
int32_t instr_value(const uint8_t* p, const InstrSeq& seq, ByteOrder order);

enum class InsertResult { Ok, Unaligned, TooBig };

// Writes v into the sequence; `left` receives what did not fit.
InsertResult insert_instr_value(uint8_t* p, const InstrSeq& seq, ByteOrder order, int32_t v, uint32_t& left);

// The largest 8-bit, even-rotated chunk of m: the field whose top two bits
// are the highest even-aligned bit pair holding a 1.
uint32_t largest_chunk(uint32_t m);
// The rot/imm8 operand field (bits 11-0) encoding `chunk`.
uint32_t encode_rotated(uint32_t chunk);

}  // namespace zel::link
