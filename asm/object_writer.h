// Writes the finished areas, relocations and object symbols of a run as a
// ZOF chunk file. The passes decide every byte; this file only lays them out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "asm/context.h"

namespace zel::as {

// The whole object, in the selected byte order. It takes the areas' contents
// (the run's last use of them).
std::vector<uint8_t> build_zof(AsmContext& ctx);

// The a.out form of the same run.
std::vector<uint8_t> build_aout(AsmContext& ctx);

// The relocation word of one relocation (second form, bit 31 set).
uint32_t relocation_word(const AsmContext& ctx, const Reloc& r);

// The identification text: banner pieces run together.
std::string identification_text();

}  // namespace zel::as
