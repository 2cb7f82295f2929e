// Operand pieces shared by the instruction encoder and the register
// directives: register names of each class and register lists. Each reports
// its own message and returns false on failure.
#pragma once

#include <cstdint>

#include "asm/context.h"

namespace zel::as {

// A register symbol of the given class at p (after blanks). "Bad symbol" when
// no name is there, "Bad register name symbol" for a name of another kind.
bool parse_register(AsmContext& ctx, const char*& p, RegClass rclass, uint32_t& number);

// True when a register name of that class is at p (nothing is consumed).
bool peek_register(AsmContext& ctx, const char* p, RegClass rclass, uint32_t* number = nullptr);

// "{r0, r2-r4}" or the name of an RLIST symbol: the 16-bit mask.
bool parse_register_list(AsmContext& ctx, const char*& p, uint32_t& mask);

}  // namespace zel::as
