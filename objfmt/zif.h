// The ZIF image format, defined once for the linker that writes it and the
// debuggers that load it: the 128-byte header's words, the values the linker
// puts there, and the low-level debugging section that follows the debug
// areas. The image's parts follow the header in this order: read-only,
// read-write, debug data, then (relocatable images) self-relocation code and
// the relocation list. Nothing here reads or writes files.
#pragma once

#include <cstdint>

namespace zel::zif {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kHeaderWords = 32;

// Header word indices.
enum HeaderWord : unsigned {
  kWordFirst = 0,        // template (NOP)
  kWordRelocate = 1,     // BL to self-relocation code, else NOP
  kWordZeroInit = 2,     // BL to the zero-initialisation code at 0x40, else NOP
  kWordEntry = 3,        // BL to the entry (binary with header: entry offset)
  kWordExit = 4,         // SWI exit
  kWordRoSize = 5,       // read-only size, header included
  kWordRwSize = 6,
  kWordDebugSize = 7,
  kWordZiSize = 8,
  kWordDebugType = 9,
  kWordImageBase = 10,
  kWordWorkspace = 11,
  kWordAddressMode = 12,
  kWordDataBase = 13,
  kWordZeroInitCode = 16,  // first word of the zero-initialisation routine
};

constexpr uint32_t kNop = 0xE1A00000;        // MOV r0, r0
constexpr uint32_t kBlZeroInit = 0xEB00000C;  // word 2: BL 0x40
constexpr uint32_t kSwiExit = 0xEF000011;
constexpr uint32_t kDdeMark = 0xEF041D41;     // word 16 with -DDE and debugging data
constexpr uint32_t kBlOpcode = 0xEB000000;

// Word 9.
constexpr uint32_t kDebugLowLevel = 1;  // the low-level section holds symbols
constexpr uint32_t kDebugSource = 2;    // source-level debug areas present

// Word 12: 32, 26 or 0 (mixed), plus this bit when word 13 holds a data base.
constexpr uint32_t kAddressModeDataBase = 256;

// BL at header word `index` (byte offset 4 * index) reaching image offset
// `target`: the pipeline adds 8.
constexpr uint32_t bl_to(unsigned index, uint32_t target) {
  return kBlOpcode | (((target - 4 * index - 8) >> 2) & 0xFFFFFF);
}

// The low-level debugging section: a section item (code 1, length 36,
// language 0, flags 0, version 2) followed by the symbols, two words each,
// and a string table whose length word counts itself.
constexpr uint32_t kLowLevelItemWord = 0x00240001;
constexpr uint32_t kLowLevelSectionSize = 36;
constexpr uint32_t kLowLevelVersion = 2;
constexpr uint32_t kLowLevelSymbolSize = 8;

// Symbol word 0.
constexpr uint32_t kSymNameMask = 0xFFFFFF;
constexpr uint32_t kSymGlobalBit = 1u << 24;
constexpr unsigned kSymClassShift = 25;
enum SymbolClass : uint32_t { kClassAbsolute = 0, kClassReadOnly = 1, kClassReadWrite = 2, kClassZeroInit = 3 };

}  // namespace zel::zif
