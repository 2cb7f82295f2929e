// Images the debugger's tests load: a two-module C-like program with
// procedures, blocks, variables of struct, array, enum and pointer types and
// a static of the same name in each module; and a small assembler-style
// program for running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbg/tests/image_builder.h"

namespace zel::test {

constexpr uint32_t kCBase = 0x8000;
constexpr uint32_t kCMain = 0x8080;
constexpr uint32_t kCF = 0x80A0;
constexpr uint32_t kCData = 0x80B4;

// The C program; source text of its two files in moda_c / modb_c.
ZifLayout c_program(ByteOrder order = ByteOrder::Little, uint8_t version = 3);
extern const char* const kModaSource;
extern const char* const kModbSource;

// main: MOV r0,#0; loop: ADD r0,r0,#1; CMP r0,#10; BNE loop; SWI exit.
// `main` and `loop` are low-level symbols; no source-level tables.
constexpr uint32_t kLoopMain = 0x8080;
constexpr uint32_t kLoopLoop = 0x8084;
ZifLayout loop_program();

}  // namespace zel::test
