// The plain executor: every instruction class with its full meaning, its
// pipeline effect (next_instr, and R15 advanced by 4 where the transfer
// classes do so) and its cycle counts, for both the 32-bit and the 26-bit
// loop. The fast handlers of sim_loop.cpp repeat a few common forms of this
// file; a differential test runs both on random code.
//
// It does not fetch, test conditions, count the instruction or check
// breakpoints: the loop does that around it.
#include "sim/sim_alu.h"
#include "sim/sim_exec.h"
#include "sim/sim_fpe.h"
#include "sim/sim_memory.h"
#include "support/isa.h"

#include <bit>

namespace zel {

namespace {

template <bool Is26>
void write_pc(SimState& st, uint32_t value) {
  st.R[15] = Is26 ? value & kPcBits26 : value & ~3u;
  st.next_instr |= kNextRefill;
}

// R15 written by data processing or a load with S (or ^): the 32-bit modes
// restore CPSR from SPSR; the 26-bit modes take the PSR bits with the PC (only
// the flags in user mode). Without S only the PC changes.
template <bool Is26>
void write_pc_and_psr(SimState& st, uint32_t value, bool s) {
  if (!Is26) {
    st.R[15] = value & ~3u;
    if (s && sim_has_spsr(st)) {
      st.cpsr = st.spsr[st.bank] & 0xF00000DF;
      sim_unpack_cpsr(st);
    }
  } else if (!s) {
    st.R[15] = value & kPcBits26;
  } else if (st.mode != 0) {
    sim_unpack_r15(st, value);
  } else {
    sim_set_flags(st, value);
    st.R[15] = value & kPcBits26;
  }
  st.next_instr |= kNextRefill;
}

// A register write from an instruction whose rules give R15 no meaning of its
// own: R15 is then written as a jump, so the pipeline stays consistent.
template <bool Is26>
void write_reg(SimState& st, uint32_t r, uint32_t value) {
  if (r == 15)
    write_pc<Is26>(st, value);
  else
    st.R[r] = value;
}

// R15 as operand 2 of data processing carries the PSR in the 26-bit loop.
template <bool Is26>
uint32_t read_operand_rm(const SimState& st, uint32_t r) {
  return Is26 && r == 15 ? sim_get_r15_psr(st) : st.R[r];
}

void take_abort(SimState& st) {
  sim_exception(st, st.abort_kind == 20 ? kVectorAddressException : kVectorDataAbort);
}

// Address checks of the 26-bit configuration.
template <bool Is26>
void check_data_address(SimState& st, uint32_t address, bool writes) {
  if (!Is26) return;
  if (address > 0x3FFFFFF && !st.data32)
    st.abort_kind = 20;
  else if (writes && address < 32 && st.code32)
    st.abort_kind = 16;
}

// Operand 2 of data processing and MSR. For the register-shifted form this
// advances R15 first (so R15 reads pc + 12 in it) and costs an I-cycle.
template <bool Is26>
uint32_t operand2(SimState& st, uint32_t instr, uint32_t& carry) {
  if ((instr >> 25) & 1) {
    uint32_t value = isa::rotated_imm(instr);
    carry = (instr & 0xF00) ? value >> 31 : st.c;
    return value;
  }
  uint32_t rm = instr & 15, type = (instr >> 5) & 3;
  if (!((instr >> 4) & 1))
    return shift_by_immediate(read_operand_rm<Is26>(st, rm), type, (instr >> 7) & 31, st.c, carry);
  st.R[15] += 4;
  st.next_instr |= kNextAdvancedSeq;
  mem_idle(st, 1);
  uint32_t amount = st.R[(instr >> 8) & 15];
  return shift_by_register(read_operand_rm<Is26>(st, rm), type, amount, st.c, carry);
}

template <bool Is26>
void data_processing(SimState& st, uint32_t instr) {
  uint32_t opcode = (instr >> 21) & 15, rn = (instr >> 16) & 15, rd = (instr >> 12) & 15;
  bool s = (instr >> 20) & 1;
  bool register_shift = !((instr >> 25) & 1) && ((instr >> 4) & 1);
  uint32_t a = 0;
  bool rn_first = !register_shift || dp_reads_rn_first(opcode, s);
  if (rn_first) a = st.R[rn];
  uint32_t carry;
  uint32_t b = operand2<Is26>(st, instr, carry);
  if (!rn_first) a = st.R[rn];

  if (!dp_writes_rd(opcode)) {
    if (rd != 15) {
      alu_operate(st, opcode, a, b, carry, true);
      return;
    }
    // TSTP, TEQP, CMPP, CMNP: the PSR comes from elsewhere.
    uint32_t result = alu_operate(st, opcode, a, b, carry, false);
    if (!Is26) {
      if (sim_has_spsr(st)) {
        st.cpsr = st.spsr[st.bank] & 0xF00000DF;
        sim_unpack_cpsr(st);
      }
    } else if (st.mode != 0) {
      sim_unpack_r15(st, (result & 0xFC000003) | (st.R[15] & kPcBits26));
    } else {
      sim_set_flags(st, result);
    }
    return;
  }
  if (rd != 15) {
    st.R[rd] = alu_operate(st, opcode, a, b, carry, s);
    return;
  }
  write_pc_and_psr<Is26>(st, alu_operate(st, opcode, a, b, carry, false), s);
}

uint32_t multiply_cycles(const SimState& st, uint32_t rs_value, bool accumulate, bool is_signed = true) {
  if (!(st.properties & 8)) {
    uint32_t m = rs_value > 1 ? 31 - uint32_t(std::countl_zero(rs_value)) : 0;
    uint32_t cycles = 1 + (m + 1) / 2;
    return cycles < 16 ? cycles : 16;
  }
  uint32_t x = (is_signed && int32_t(rs_value) < 0) ? ~rs_value : rs_value;
  uint32_t cycles = x < 0x100 ? 1 : x < 0x10000 ? 2 : x < 0x100000 ? 3 : 4;
  return cycles + (accumulate ? 1 : 0);
}

void multiply(SimState& st, uint32_t instr) {
  uint32_t rd = (instr >> 16) & 15, rn = (instr >> 12) & 15, rs = (instr >> 8) & 15, rm = instr & 15;
  bool accumulate = (instr >> 21) & 1, s = (instr >> 20) & 1;
  uint32_t rs_value = st.R[rs];
  if (rd == rm) {
    // The multiplier's own quirk: the destination is cleared. With R15 as
    // both, nothing changes.
    if (rd != 15) {
      st.R[rd] = 0;
      if (s) st.n = 0, st.z = 1;
    }
  } else if (rd != 15 && rm != 15 && rs != 15 && !(accumulate && rn == 15)) {
    uint32_t result = st.R[rm] * rs_value + (accumulate ? st.R[rn] : 0);
    st.R[rd] = result;
    if (s) st.n = result >> 31, st.z = result == 0;
  }
  mem_idle(st, multiply_cycles(st, rs_value, accumulate));
}

void long_multiply(SimState& st, uint32_t instr) {
  if (!(st.properties & 8)) {
    mem_idle(st, 1);
    return;
  }
  uint32_t hi = (instr >> 16) & 15, lo = (instr >> 12) & 15, rs = (instr >> 8) & 15, rm = instr & 15;
  bool is_signed = (instr >> 22) & 1, accumulate = (instr >> 21) & 1, s = (instr >> 20) & 1;
  uint32_t rs_value = st.R[rs];
  if (hi != 15 && lo != 15 && rm != 15 && rs != 15) {
    uint64_t product = is_signed ? uint64_t(int64_t(int32_t(st.R[rm])) * int64_t(int32_t(rs_value)))
                                 : uint64_t(st.R[rm]) * rs_value;
    if (accumulate) product += uint64_t(st.R[hi]) << 32 | st.R[lo];
    st.R[lo] = uint32_t(product);
    st.R[hi] = uint32_t(product >> 32);
    if (s) st.n = uint32_t(product >> 63), st.z = st.R[hi] == 0;
  }
  mem_idle(st, multiply_cycles(st, rs_value, accumulate, is_signed));
}

template <bool Is26>
void swap(SimState& st, uint32_t instr) {
  uint32_t rn = (instr >> 16) & 15, rd = (instr >> 12) & 15, rm = instr & 15;
  bool byte = (instr >> 22) & 1;
  uint32_t address = st.R[rn];
  st.R[15] += 4;
  st.next_instr |= kNextAdvancedSeq;
  check_data_address<Is26>(st, address, true);
  if (st.abort_kind) {
    // Replaced by reads of the same address: nothing is written.
    st.n_cycles += 2;
  } else {
    uint32_t old = byte ? mem_swap_byte(st, address, st.R[rm] & 0xFF)
                        : isa::rotate_right(mem_swap_word(st, address, st.R[rm]), 8 * (address & 3));
    write_reg<Is26>(st, rd, old);
  }
  if (st.mem_abort || st.abort_kind) take_abort(st);
}

template <bool Is26>
void move_from_psr(SimState& st, uint32_t instr) {
  bool spsr = (instr >> 22) & 1;
  write_reg<Is26>(st, (instr >> 12) & 15, spsr ? sim_current_spsr(st) : sim_get_cpsr(st));
}

// The operand is formed as for data processing, without touching the carry.
template <bool Is26>
void move_to_psr(SimState& st, uint32_t instr) {
  uint32_t unused_carry;
  uint32_t value = operand2<Is26>(st, instr, unused_carry);
  if ((instr >> 22) & 1)
    sim_msr_spsr(st, instr, value);
  else
    sim_msr_cpsr(st, instr, value);
}

template <bool Is26>
void single_transfer(SimState& st, uint32_t instr) {
  bool pre = (instr >> 24) & 1, up = (instr >> 23) & 1, byte = (instr >> 22) & 1, w = (instr >> 21) & 1,
       load = (instr >> 20) & 1;
  uint32_t rn = (instr >> 16) & 15, rd = (instr >> 12) & 15;
  uint32_t offset;
  if ((instr >> 25) & 1) {
    uint32_t unused_carry;
    offset = shift_by_immediate(st.R[instr & 15], (instr >> 5) & 3, (instr >> 7) & 31, st.c, unused_carry);
  } else {
    offset = instr & 0xFFF;
  }
  uint32_t base = st.R[rn];
  uint32_t offset_address = up ? base + offset : base - offset;
  uint32_t address = pre ? offset_address : base;
  bool writeback = !pre || w;
  bool user_translation = !pre && w;
  check_data_address<Is26>(st, address, !load);
  if (user_translation) st.privileged = 0;
  if (load) {
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedSeq;
    uint32_t value = byte ? mem_load_byte(st, address) : isa::rotate_right(mem_load_word(st, address), 8 * (address & 3));
    if (!st.abort_kind) {
      write_reg<Is26>(st, rd, value);
      if (writeback && rd != rn) write_reg<Is26>(st, rn, offset_address);
    } else if (writeback && st.late_abort) {
      write_reg<Is26>(st, rn, offset_address);
    }
    mem_idle(st, 1);
  } else {
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedNonSeq;
    uint32_t value = rd == 15 ? (Is26 ? sim_get_r15_psr(st) : st.R[15]) : st.R[rd];
    if (st.abort_kind) {
      byte ? mem_load_byte(st, address) : mem_load_word(st, address);
    } else if (byte) {
      mem_store_byte(st, address, value & 0xFF);
    } else {
      mem_store_word(st, address, value);
    }
    if (writeback && (!st.abort_kind || st.late_abort)) write_reg<Is26>(st, rn, offset_address);
  }
  if (user_translation) st.privileged = (st.mode & 3) != 0;
  if (st.abort_kind) take_abort(st);
}

template <bool Is26>
void block_transfer(SimState& st, uint32_t instr) {
  bool pre = (instr >> 24) & 1, up = (instr >> 23) & 1, s = (instr >> 22) & 1, w = (instr >> 21) & 1,
       load = (instr >> 20) & 1;
  uint32_t rn = (instr >> 16) & 15;
  uint32_t list = instr & 0xFFFF;
  uint32_t bytes = 4 * uint32_t(std::popcount(list));
  if (list == 0) {
    // An empty list moves R15 alone and steps the base over sixteen words.
    list = 0x8000;
    bytes = 64;
  }
  uint32_t base = st.R[rn];
  uint32_t start = block_start(base, bytes, pre, up);
  uint32_t new_base = up ? base + bytes : base - bytes;
  check_data_address<Is26>(st, start, !load);
  bool loads_pc = load && (list & 0x8000);
  // With S (and no R15 loaded) the list names the user-mode registers; the
  // base and its writeback stay those of the current mode.
  bool user_bank = s && !loads_pc && st.bank != 0;
  uint32_t address = start;
  bool first = true;
  if (load) {
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedSeq;
    if (w && rn != 15) st.R[rn] = new_base;
    uint32_t pc_value = 0;
    for (uint32_t r = 0; r < 16; ++r) {
      if (!((list >> r) & 1)) continue;
      uint32_t value = first ? mem_load_word(st, address) : mem_load_word_seq(st, address);
      first = false;
      address += 4;
      if (st.abort_kind) continue;
      if (r == 15)
        pc_value = value;
      else if (user_bank)
        sim_set_reg(st, kModeUser32, r, value);
      else
        st.R[r] = value;
    }
    if (loads_pc && !st.abort_kind) write_pc_and_psr<Is26>(st, pc_value, s);
    mem_idle(st, 1);
  } else {
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedNonSeq;
    for (uint32_t r = 0; r < 16; ++r) {
      if (!((list >> r) & 1)) continue;
      uint32_t value;
      if (r == 15)
        value = Is26 ? sim_get_r15_psr(st) : st.R[15];
      else
        value = user_bank ? sim_get_reg(st, kModeUser32, r) : st.R[r];
      if (st.abort_kind)
        first ? mem_load_word(st, address) : mem_load_word_seq(st, address);
      else if (first)
        mem_store_word(st, address, value);
      else
        mem_store_word_seq(st, address, value);
      if (first && w && rn != 15) st.R[rn] = new_base;
      first = false;
      address += 4;
    }
  }
  if (st.abort_kind) take_abort(st);
}

template <bool Is26>
void branch(SimState& st, uint32_t instr, uint32_t pc) {
  if ((instr >> 24) & 1) st.R[14] = Is26 ? sim_pack_r15_psr(st, pc + 4) : pc + 4;
  st.R[15] = isa::branch_target(instr, pc);
  st.next_instr |= kNextRefill;
}

enum class Handshake { Done, Cannot, Interrupted, Abandoned };

// Drives a coprocessor through its first call and busy retries. A stop
// request during a long wait abandons the instruction so that the run stops
// before it (it starts again on resume).
Handshake handshake(SimState& st, CpInstrFn handler, uint32_t instr, uint32_t* data) {
  uint32_t answer = handler(st, kCpFirst, instr, data);
  uint32_t retries = 0;
  while (answer == kCpBusy) {
    mem_idle(st, 1);
    if (sim_check_interrupts(st)) {
      handler(st, kCpInterrupted, instr, data);
      return Handshake::Interrupted;
    }
    if ((++retries & 0x1FFF) == 0) {
      sim_poll_host(st);
      if (st.stop_reason == uint32_t(RDI_Err_UserInterrupt) && st.debug_checks > 0) {
        handler(st, kCpInterrupted, instr, data);
        return Handshake::Abandoned;
      }
    }
    answer = handler(st, kCpBusyRetry, instr, data);
  }
  return answer == kCpCannot ? Handshake::Cannot : Handshake::Done;
}

// Stops at the instruction whose coprocessor wait was abandoned: it runs again
// when the program resumes.
void stop_before_instruction(SimState& st, uint32_t pc) {
  if (st.log_level & RDILog_Calls) sim_log(st, "User interrupt at %.8lx\n", (unsigned long)pc);
  st.debug_checks -= 1;
  st.run_state = kRunStop;
  st.next_instr = kNextResume;
}

// Offers the instruction to a coprocessor (none attached refuses it) and ends
// the instruction unless it is accepted: an interrupt entered during the wait
// ends it, an abandoned wait stops before it, and a refusal takes the
// undefined-instruction trap, or for a transfer the address abort it met.
bool coprocessor_accepts(SimState& st, CpInstrFn handler, uint32_t instr, uint32_t* data, uint32_t pc,
                         bool transfer = false) {
  switch (handler ? handshake(st, handler, instr, data) : Handshake::Cannot) {
    case Handshake::Done: return true;
    case Handshake::Interrupted: break;
    case Handshake::Abandoned: stop_before_instruction(st, pc); break;
    case Handshake::Cannot:
      if (transfer && st.abort_kind)
        take_abort(st);
      else
        sim_exception(st, kVectorUndefined);
      break;
  }
  return false;
}

template <bool Is26>
void coprocessor_transfer(SimState& st, uint32_t instr, uint32_t pc) {
  bool pre = (instr >> 24) & 1, up = (instr >> 23) & 1, w = (instr >> 21) & 1, load = (instr >> 20) & 1;
  uint32_t rn = (instr >> 16) & 15;
  uint32_t offset = (instr & 0xFF) * 4;
  uint32_t base = st.R[rn];
  uint32_t offset_address = up ? base + offset : base - offset;
  uint32_t address = pre ? offset_address : base;
  if (w) st.ldc_writeback = offset_address;
  if (address > 0x3FFFFFF && !st.data32)
    st.abort_kind = 20;
  else if (!load && address < 32 && mode_is_26bit(st.mode) && st.code32)
    st.abort_kind = 16;
  const Coprocessor& cp = st.coproc[(instr >> 8) & 15];
  CpInstrFn handler = load ? cp.ldc : cp.stc;
  uint32_t word = 0;
  if (!coprocessor_accepts(st, handler, instr, &word, pc, true)) return;
  uint32_t answer;
  if (load) {
    handler(st, kCpTransferStarts, instr, &word);
    word = mem_load_word(st, address);
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedNonSeq;
    if (w) write_reg<Is26>(st, rn, st.ldc_writeback);
    answer = handler(st, kCpData, instr, &word);
    while (answer == kCpMore) {
      address += 4;
      word = mem_load_word(st, address);
      answer = handler(st, kCpData, instr, &word);
    }
  } else {
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedNonSeq;
    if (w) write_reg<Is26>(st, rn, st.ldc_writeback);
    do {
      answer = handler(st, kCpData, instr, &word);
      if (st.abort_kind)
        mem_load_word(st, address);  // an aborted store writes nothing
      else
        mem_store_word(st, address, word);
      address += 4;
    } while (answer == kCpMore);
  }
  if (st.mem_abort || st.abort_kind) take_abort(st);
}

template <bool Is26>
void coprocessor_register(SimState& st, uint32_t instr, uint32_t pc) {
  const Coprocessor& cp = st.coproc[(instr >> 8) & 15];
  uint32_t rd = (instr >> 12) & 15;
  if (!((instr >> 4) & 1)) {  // CDP
    uint32_t unused = 0;
    if (coprocessor_accepts(st, cp.cdp, instr, &unused, pc)) st.next_instr |= kNextNonSequential;
    return;
  }
  if (!((instr >> 20) & 1)) {  // MCR
    uint32_t value = rd == 15 ? (Is26 ? sim_pack_r15_psr(st, pc + 12) : pc + 12) : st.R[rd];
    if (!coprocessor_accepts(st, cp.mcr, instr, &value, pc)) return;
    st.R[15] += 4;
    st.next_instr |= kNextAdvancedNonSeq;
    mem_coproc(st, 1);
    return;
  }
  uint32_t value = 0;  // MRC
  if (!coprocessor_accepts(st, cp.mrc, instr, &value, pc)) return;
  st.R[15] += 4;
  st.next_instr |= kNextAdvancedNonSeq;
  mem_coproc(st, 1);
  mem_idle(st, 1);
  if (rd == 15)
    sim_set_flags(st, value);
  else
    st.R[rd] = value;
}

void software_interrupt(SimState& st, uint32_t instr, uint32_t pc) {
  if (instr == 0xEFFFFFFFu && pc == st.abort_address) {
    sim_exception(st, kVectorPrefetchAbort);
    return;
  }
  if (!kalmon_swi(st, instr & 0xFFFFFF)) sim_exception(st, kVectorSWI);
}

}  // namespace

template <bool Is26>
void sim_exec_general(SimState& st, uint32_t instr, uint32_t pc) {
  using isa::ExecClass;
  switch (isa::exec_class(instr)) {
    case ExecClass::Mul: return multiply(st, instr);
    case ExecClass::MulNop: return mem_idle(st, 1);
    case ExecClass::LongMul: return long_multiply(st, instr);
    case ExecClass::Swp: return swap<Is26>(st, instr);
    case ExecClass::Mrs: return move_from_psr<Is26>(st, instr);
    case ExecClass::MsrReg:
    case ExecClass::MsrImm: return move_to_psr<Is26>(st, instr);
    case ExecClass::PsrNop: return;
    case ExecClass::DataProcReg:
    case ExecClass::DataProcImm: return data_processing<Is26>(st, instr);
    case ExecClass::TransferImm:
    case ExecClass::TransferReg: return single_transfer<Is26>(st, instr);
    case ExecClass::Undefined: return sim_exception(st, kVectorUndefined);
    case ExecClass::Block: return block_transfer<Is26>(st, instr);
    case ExecClass::Branch:
    case ExecClass::BranchLink: return branch<Is26>(st, instr, pc);
    // Floating-point instructions go to the emulator before any coprocessor.
    case ExecClass::CopTransfer:
      if (st.fpe.installed && fpe_execute<Is26>(st, instr, pc)) return;
      return coprocessor_transfer<Is26>(st, instr, pc);
    case ExecClass::CopData:
    case ExecClass::CopRegTransfer:
      if (st.fpe.installed && fpe_execute<Is26>(st, instr, pc)) return;
      return coprocessor_register<Is26>(st, instr, pc);
    case ExecClass::Swi: return software_interrupt(st, instr, pc);
  }
}

template void sim_exec_general<false>(SimState&, uint32_t, uint32_t);
template void sim_exec_general<true>(SimState&, uint32_t, uint32_t);

}  // namespace zel
