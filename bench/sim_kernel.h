// The integer kernel the simulator benchmarks run: eleven instructions per
// iteration (a shifted-operand add, an immediate add, an exclusive-or with a
// register-shifted operand, a load and a store indexed by a scaled register,
// a call to a two-instruction leaf, a flag-setting subtract and a branch),
// loaded at kBenchBase, ending with Kalmon's exit SWI.
#pragma once

#include <cstdint>
#include <vector>

namespace zel::bench {

constexpr uint32_t kBenchBase = 0x8000;

inline std::vector<uint32_t> sim_kernel(uint32_t iterations) {
  return {
      0xE59FA038,  // 8000  LDR   r10, [pc, #0x38]   ; iteration count (literal at 0x8040)
      0xE3A07802,  // 8004  MOV   r7, #0x20000
      0xE3A09803,  // 8008  MOV   r9, #0x30000
      0xE3A02003,  // 800C  MOV   r2, #3
      0xE3A05005,  // 8010  MOV   r5, #5
      0xE0811102,  // 8014  loop: ADD r1, r1, r2, LSL #2
      0xE2833001,  // 8018  ADD   r3, r3, #1
      0xE0244531,  // 801C  EOR   r4, r4, r1, LSR r5
      0xE20380FF,  // 8020  AND   r8, r3, #0xFF
      0xE7976108,  // 8024  LDR   r6, [r7, r8, LSL #2]
      0xE7896108,  // 8028  STR   r6, [r9, r8, LSL #2]
      0xEB000004,  // 802C  BL    leaf (0x8044)
      0xE25AA001,  // 8030  SUBS  r10, r10, #1
      0x1AFFFFF6,  // 8034  BNE   loop
      0xEF000011,  // 8038  SWI   exit
      0xE1A00000,  // 803C  NOP
      iterations,  // 8040  literal
      0xE2800001,  // 8044  leaf: ADD r0, r0, #1
      0xE1A0F00E,  // 8048  MOV   pc, lr
  };
}

}  // namespace zel::bench
