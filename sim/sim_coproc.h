// Coprocessor attachment and the modelled coprocessors: 15 (system control:
// identification and the configuration register), 4 and 5 (test
// coprocessors that wait, raise and withdraw interrupts and read the cycle
// count), and the debugger's view of coprocessor registers, including the
// floating-point registers kept in the emulator's workspace.
//
// The handshake itself is driven by the execution core (sim_exec_general.cpp).
#pragma once

#include "sim/sim_state.h"

#include <cstdint>

namespace zel {

constexpr uint32_t kCp15Identity = 0x5A450700;

void cp_attach(SimState& st, uint32_t number, CpInitFn init, CpExitFn exit, CpInstrFn ldc, CpInstrFn stc,
               CpInstrFn mrc, CpInstrFn mcr, CpInstrFn cdp, CpRegReadFn read, CpRegWriteFn write,
               const uint8_t* sizes);
void cp_detach(SimState& st, uint32_t number);
// Detaches all sixteen, attaches 4, 5 and 15 and runs the init handlers;
// returns 1 (0 would be an initialisation failure).
int cp_init_all(SimState& st);
void cp_exit_all(SimState& st);

// Debugger access (RDI_CPread/RDI_CPwrite): values packed as the register
// sizes say. Returns an RDI status (135 without a description or FPE).
int32_t cp_read_registers(SimState& st, uint32_t number, uint32_t mask, uint32_t* values, uint32_t* count);
int32_t cp_write_registers(SimState& st, uint32_t number, uint32_t mask, const uint32_t* values,
                           uint32_t* count);
// A floating-point register between its stored form (words w0-w3, the
// precision in the top bits of w3) and the RDI form (precision code, three
// data words); the simulator's workspace and the serial line share it.
void fp_raw_to_rdi(const uint32_t raw[4], uint32_t rdi[4]);
void fp_rdi_to_raw(const uint32_t rdi[4], uint32_t raw[4]);

// RDI_DescribeCoPro: 0 when the description matches the register sizes.
int32_t cp_check_description(const SimState& st, uint32_t number, const RDI_CoProDesc& desc);

}  // namespace zel
