// The instruction disassembler: one ZEL instruction word at a known address
// becomes one line of assembler text in the caller's buffer. Symbolic text
// for branch targets, pc-relative addresses, ADD/SUB of pc and SWI numbers
// comes from a callback; without it (or when it writes nothing) the default
// numeric text is used.
//
// It allocates nothing and never writes past the buffer it is given: the
// callback receives the end of the room left and whatever it claims to have
// written beyond that is cut. It decodes through support/isa.h and holds no
// state between calls; settings (register names, hex prefix) live in a record
// the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// Callback kinds.
enum DisasmKind : int {
  DK_BRANCH = 0,    // value: signed byte offset; address: target
  DK_PCLOAD = 1,    // value: signed offset; address: pc + 8 + offset; size 4, 1 or 0
  DK_PCSTORE = 2,   // as DK_PCLOAD
  DK_REGLOAD = 3,   // value: signed offset; address: base register number
  DK_REGSTORE = 4,  // as DK_REGLOAD
  DK_PCADD = 5,     // value: the immediate; address: instruction address + 8
  DK_PCSUB = 6,     // as DK_PCADD
  DK_SWI = 7,       // value: the 24-bit comment field; address 0
};

// Appends symbolic text at out, writing nothing at or beyond end, and returns
// the position just after what it wrote; returning out means "nothing
// written: use the default text". `value` is a 32-bit quantity: signed
// offsets for kinds 0-4, the unsigned immediate (reinterpret) for 5-7.
using disasm_symbol_fn = char* (*)(int kind, int32_t value, uint32_t address, int size, void* arg,
                                   char* out, char* end);

// Settings of one user of the disassembler. The defaults are what every tool
// uses.
struct DisasmSettings {
  const char* const* core_names = nullptr;  // 16 names, or none
  const char* const* fp_names = nullptr;    // 8 names, or none
  const char* hex_prefix = "0x";            // used by reference
};

void disasm_set_register_names(DisasmSettings& settings, const char* const* core_names,
                               const char* const* fp_names);
void disasm_set_hex_prefix(DisasmSettings& settings, const char* prefix);

struct DisasmText {
  std::size_t length = 0;        // characters written before the NUL
  std::size_t symbol_start = 0;  // where the first callback text begins (length when none)
  bool truncated = false;        // the line did not fit
};

// Writes the text of `word`, lying at `address`, from buffer[0], always
// NUL-terminated when size > 0. With full_address false a branch target is
// cut to 26 bits. `callback` may be null.
DisasmText disasm_word_mode(const DisasmSettings& settings, uint32_t word, uint32_t address, char* buffer,
                            std::size_t size, void* arg, disasm_symbol_fn callback, bool full_address);

// Default settings.
DisasmText disasm_word_mode(uint32_t word, uint32_t address, char* buffer, std::size_t size, void* arg,
                            disasm_symbol_fn callback, bool full_address);

// Default settings, 26-bit branch targets (the object decoder's form).
DisasmText disasm_word(uint32_t word, uint32_t address, char* buffer, std::size_t size, void* arg,
                       disasm_symbol_fn callback);

}  // namespace zel
