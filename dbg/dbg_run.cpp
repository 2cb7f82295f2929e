// Running the program: go and step share one loop over RDI_execute and
// RDI_step, with stepping off breakpoints, temporary breakpoints where the
// target cannot step, breakpoint counts, conditions and actions, statement
// counting and software watchpoints; calls made from the debugger and
// forced returns; the stop descriptions.
#include <cstdio>
#include <cstring>

#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_fp.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_nextpc.h"
#include "dbg/dbg_symbols.h"
#include "dbg/dbg_value.h"
#include "objfmt/zsd.h"
#include "support/isa.h"

namespace zel::dbg {
namespace {

// Tested against step_caps_; when this bit is clear, each single step is made by planting a
// temporary breakpoint at the next pc and executing to it.
constexpr uint32_t kStepCapable = 4;  // RDI_Info_Step: the target steps single instructions
constexpr uint32_t kExitSwi = 0x11;

// A class field value of 0xF marks a software interrupt instruction.
bool is_swi(uint32_t word) { return isa::kClass.get(word) == 0xF; }

// The exit SWI, with or without the error-returning bit.
bool is_exit_swi(uint32_t word) { return is_swi(word) && (isa::kSwiNumber.get(word) & ~0x20000u) == kExitSwi; }

}  // namespace

// Asks the target for its error block. The text starts 4 bytes into the block and ends at the
// first byte below 32, at a failed read or after 256 characters. It is empty when the target
// reports no block or a zero address.
std::string DebugCore::target_error_text() {
  uint32_t block = 0;
  if (rdi(target_->RDI_info(RDIErrorP, &block, nullptr)) != 0 || block == 0) return "";
  std::string text;
  uint8_t c;
  for (uint32_t a = block + 4; text.size() < 256; ++a) {
    if (read_memory(a, &c, 1) != kOk || c < 32) break;
    text += char(c);
  }
  return text;
}

// A numbered breakpoint is named only when run attributed the stop to one. A watchpoint stop shows
// the recorded change text when there is one.
std::string DebugCore::stop_description() const {
  char b[48];
  switch (stop_state_) {
    case kStopBreakpoint:
      if (stopped_breakpoint_ > 0) {
        std::snprintf(b, sizeof b, "Breakpoint #%d", stopped_breakpoint_);
        return b;
      }
      return "Breakpoint";
    case kStopWatchpoint: return changed_text_.empty() ? "Watchpoint" : changed_text_;
    case kStopTargetError: return "Program stopped: " + target_error_;
    default: return stop_status_text(stop_state_);
  }
}

// The line sent is the image name, then a space and the arguments when there are any; with no
// image an empty line is sent.
int DebugCore::send_command_line() {
  std::string line;
  if (image_) {
    line = image_->name;
    if (!cmdline_.empty()) line += " " + cmdline_;
  }
  int32_t r = rdi(target_->RDI_info(RDI_Set_Cmdline, const_cast<char*>(line.c_str()), nullptr));
  // A target that cannot hold the whole line refuses it: the program is
  // not started with its arguments cut.
  return r == RDI_Err_CommandLineTooLong ? kCommandLineTooLong : kOk;
}

// A procedure's entry address is not a boundary when its body starts elsewhere. Stepping by
// statement therefore passes over the entry sequence and stops at the body.
bool DebugCore::statement_boundary(uint32_t address) {
  Section* s = section_of(address);
  if (!s || s->modules.empty() || !is_statement_start(*s, address)) return false;
  for (const Scope& scope : s->scopes)
    if (scope.kind == Scope::Procedure && scope.start == address && scope.body != address) return false;
  return true;
}

// Nonzero means stop: a breakpoint without an action always stops, otherwise the client decides.
int DebugCore::breakpoint_action(const Breakpoint& b) {
  if (!b.has_action) return 1;
  return client_->breakpoint_action(b.action_data);
}

// Software watchpoints make a run a walk by instructions. Calls are walked
// into when a static object is watched, since any callee may change it (the
// start-up code reaches main by a call); watches on stack objects alone are
// checked when each call has returned, as before.
int DebugCore::watching_run_mode() const {
  // Mode bits are 1 by instruction, 2 into calls and 4 stepping. 5 walks by instruction over
  // calls; 5 | 2 (7) also walks into calls.
  if (!software_watches_) return 0;
  for (const Watchpoint& w : watchpoints_)
    if (!w.has_handle && w.value.where == Where::Memory && !w.in_stack) return 5 | 2;
  return 5;
}

// With no software watches the mode is 0, a free run with no count.
int DebugCore::go() { return run(watching_run_mode(), 0); }

// A count of 0 is taken as 1. Bit 4 marks a step; the caller supplies bits 1 and 2.
int DebugCore::step(uint32_t count, int mode) { return run(mode | 4, count ? count : 1); }

// Each pass runs the target once, by one step or by executing. The pass then turns the result into
// a stop status and either ends the run or loops. It loops when stepping off a breakpoint, for
// steps not yet counted, and for breakpoints whose count or condition does not stop.
int DebugCore::run(int mode, uint32_t count) {
  if (stop_state_ == kStopTerminated || stop_state_ == kStopTargetError) return kCantGo;
  // A run started while another is active is refused, as is one after the program ended or the
  // target failed.
  if (running_) return kCantGo;
  // Clears running_ on every return path, including the early error returns inside the loop.
  struct RunningFlag {
    bool& flag;
    explicit RunningFlag(bool& f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
  } running_flag(running_);
  // The command line goes to the target once, before the first run of a program not yet started.
  if (stop_state_ == kStopNotStarted && !sent_command_line_) {
    if (int e = send_command_line()) return e;
    sent_command_line_ = true;
  }
  stopped_breakpoint_ = 0;
  changed_text_.clear();
  bool stepping = (mode & 4) != 0;
  bool by_instruction = (mode & 1) != 0;
  bool into = (mode & 2) != 0;
  uint32_t remaining = count;
  // The statement the step started in.
  uint32_t from_start = 0, from_end = 0;
  // Records the address range of the statement at pc. Without a source position the range is empty
  // (start equals end), so the next boundary reached counts, even at the same address.
  auto note_statement = [&]() {
    Context c;
    from_start = from_end = regs_[15];
    if (Section* s = section_of(regs_[15]); s && !s->modules.empty())
      if (source_position(*s, regs_[15], c, &from_start, &from_end) != kOk) from_start = from_end = regs_[15];
  };
  if (stepping && !by_instruction) note_statement();
  for (;;) {
    uint32_t pc = regs_[15];
    RdiPoint* here = point_at(pc);
    bool on_point = here && here->in_target;
    // An instruction under a breakpoint that is in the target must be lifted out and executed
    // alone, even on a free run.
    bool single = stepping || on_point;
    uint32_t word = 0;  // the instruction at pc, read only when it is stepped
    int32_t result;
    bool used_step = false;
    int temp_index = -1;
    // Pending floating-point register values go to the target before it runs. The cache is dropped
    // afterwards because the program may change them.
    if (int e = flush_fp_cache()) return e;
    if (single) {
      read_word(pc, word);
      MachineView m;
      // Gives next_pc the registers and memory, so it can work out the following pc without the
      // target.
      m.reg = [this](unsigned r) { return r < 15 ? regs_[r] : regs_[15]; };
      m.read_word = [this](uint32_t a, uint32_t& w) { return read_word(a, w) == kOk; };
      m.cpsr = cpsr_;
      m.mode32 = mode32();
      NextPc next;
      if (int e = next_pc(m, pc, word, into, next)) return e;
      // The suspend count keeps the breakpoint out of the target for this one instruction; it goes
      // back in after the step.
      if (on_point) {
        ++here->suspend;
        take_out_of_target(*here);
      }
      uint32_t handle = 0;
      // The target's own step is used only when it can step, and not for a call being stepped
      // over. A SWI is still stepped even when next_pc marks it a call.
      if ((step_caps_ & kStepCapable) && !(next.is_call && !into && !is_swi(word))) {
        used_step = true;
        result = rdi(target_->RDI_step(1, &handle));
      } else {
        // When a point already exists at the next pc, that point stops the execute and no
        // temporary one is added.
        if (!point_at(next.pc)) {
          RdiPoint temp;
          temp.address = next.pc;
          // The temporary point is recorded only if planting it succeeded.
          if (put_in_target(temp) == kOk) {
            points_.push_back(temp);
            temp_index = int(points_.size() - 1);
          }
        }
        result = rdi(target_->RDI_execute(&handle));
      }
    } else {
      uint32_t handle = 0;
      result = rdi(target_->RDI_execute(&handle));
    }
    refresh_registers();
    forget_fp_cache();
    int status;
    // A zero result means the program ended, unless an ordinary instruction was stepped; stepping
    // the exit SWI also ends it.
    if (result == 0) {
      status = used_step && !is_exit_swi(word) ? kStopStepped : kStopTerminated;
    } else {
      status = stop_status_from_rdi(result, single);
    }
    if (status == kStopTargetError) target_error_ = target_error_text();
    bool at_temp = false;
    // The temporary point is always removed; at_temp records whether the stop was at it.
    if (temp_index >= 0) {
      at_temp = regs_[15] == points_[size_t(temp_index)].address;
      take_out_of_target(points_[size_t(temp_index)]);
      points_.erase(points_.begin() + temp_index);
    }
    if (on_point) {
      // Looked up again, because erasing the temporary point shifts points_ and can leave `here`
      // stale.
      if (RdiPoint* p = point_at(pc); p && p->suspend > 0 && --p->suspend == 0) put_in_target(*p);
    }
    refresh_execution_context();
    // A breakpoint stop at the temporary point is simply the completed step.
    if (status == kStopBreakpoint && single && at_temp) status = kStopStepped;

    if (status == kStopBreakpoint) {
      // The return breakpoint planted by call() ends the run as a finished call.
      if (call_in_progress() && regs_[15] == call_return_address_) {
        stop_state_ = kStopCallReturned;
        return kOk;
      }
      RdiPoint* p = point_at(regs_[15]);
      Breakpoint* b = p ? breakpoint_numbered(p->owner) : nullptr;
      // A break with no numbered breakpoint behind it counts as a step while single stepping. On a
      // free run it stops as an unknown break.
      if (!b) {
        stop_state_ = single ? kStopStepped : kStopUnknownBreak;
        if (single) status = kStopStepped;
        else return kOk;
      } else {
        bool counts = true;
        // An exit breakpoint sits on a return instruction. It counts only when that instruction's
        // condition field passes under the current flags, so a conditional return that is not
        // taken is ignored.
        if (b->location.kind == kBreakExit) {
          uint32_t ret;
          counts = read_word(regs_[15], ret) == kOk && condition_passes(isa::kCond.get(ret), cpsr_);
        }
        // An error from the condition other than a warning ends the run. A double result is true
        // when nonzero.
        if (counts && b->condition) {
          Value v, s;
          int e = evaluate(*this, exec_context_, *b->condition, v);
          if (e && !is_warning(e)) return e;
          if (int e2 = value_of(*this, v, s)) return e2;
          counts = s.sort == kSortDouble ? s.re != 0 : s.word != 0;
        }
        if (counts) {
          // With count 3 and countdown 3, two hits leave it at 2 and then 1. The third reaches 0,
          // stops and resets it to 3.
          if (--b->countdown <= 0) {
            b->countdown = b->count;
            stopped_breakpoint_ = b->number;
            // An action that says not to stop falls through to the interrupt check and the run
            // goes on.
            if (breakpoint_action(*b)) {
              stop_state_ = kStopBreakpoint;
              return kOk;
            }
          }
        }
        if (client_->interrupted()) {
          stop_state_ = kStopInterrupted;
          return kOk;
        }
        // A free run carries on past a breakpoint that did not stop; a step treats it as one more
        // step.
        if (!stepping) continue;
        status = kStopStepped;
      }
    }
    if (status == kStopStepped) {
      if (!stepping) {
        // Stepped off a breakpoint on the way to running freely.
        if (client_->interrupted()) {
          stop_state_ = kStopInterrupted;
          return kOk;
        }
        continue;
      }
      // Software watchpoints are compared after every step; a change ends the run with the status
      // check_watchpoints gives.
      if (software_watches_) {
        int ws = 0;
        check_watchpoints(ws);
        if (ws) {
          stop_state_ = ws;
          return kOk;
        }
      }
      uint32_t now = regs_[15];
      // By instruction every step counts. By statement a step counts only when pc has left the
      // starting statement and lands on a statement boundary.
      bool counted = by_instruction || ((now < from_start || now >= from_end) && statement_boundary(now));
      if (counted) {
        // A remaining count of 0, as call() passes, never ends the run by count; only a watch,
        // breakpoint, return or interrupt does.
        if (remaining != 0 && --remaining == 0) {
          stop_state_ = kStopStepped;
          return kOk;
        }
        // The next statement is measured from the one just reached.
        if (!by_instruction) note_statement();
      }
      if (client_->interrupted()) {
        stop_state_ = kStopInterrupted;
        return kOk;
      }
      continue;
    }
    // A watchpoint stop from the target is confirmed by check_watchpoints; when that reports no
    // change, the run resumes.
    if (status == kStopWatchpoint) {
      int ws = 0;
      check_watchpoints(ws);
      if (ws) {
        stop_state_ = ws;
        return kOk;
      }
      continue;
    }
    // Any other status, such as termination or a target error, ends the run as it stands.
    stop_state_ = status;
    return kOk;
  }
}

int DebugCore::call(uint32_t address, const std::vector<uint32_t>& arguments, int& status) {
  CallFrame saved;
  // Order matters: the first eight are restored as registers after the call, and pc, last, is
  // restored from index 8 on its own.
  const int kSavedRegs[9] = {0, 1, 2, 3, 12, 14, 11, 13, 15};
  for (int i = 0; i < 9; ++i) saved.regs[i] = regs_[kSavedRegs[i]];
  saved.cpsr = cpsr_;
  saved.stop_state = stop_state_;
  // A frame below the stack pointer, as an entry sequence would leave it,
  // so that the stack walker sees the call.
  uint32_t sp = regs_[13];
  uint32_t fp = sp - 4;
  // The slots match what the stack walker reads: the caller's fp at fp-12, its sp at fp-8, the
  // return address at fp-4 and a save-code pointer at fp. With sp 0x8000, fp is 0x7FFC and the
  // words go to 0x7FF0-0x7FFC.
  uint32_t frame[4] = {regs_[11], sp, regs_[15], address + 16};  // fp-12, fp-8, fp-4, fp
  for (int i = 0; i < 4; ++i)
    if (int e = write_word(fp - 12 + 4 * uint32_t(i), frame[i])) return e;
  sp = fp - 12;
  uint32_t extra = arguments.size() > 4 ? uint32_t(arguments.size() - 4) : 0;
  // Arguments after the fourth go on the stack, lowest first. With six arguments and sp 0x7FF0, sp
  // becomes 0x7FE8 and arguments 4 and 5 go to 0x7FE8 and 0x7FEC.
  sp -= 4 * extra;
  for (uint32_t i = 0; i < extra; ++i)
    if (int e = write_word(sp + 4 * i, arguments[4 + i])) return e;
  uint32_t values[16] = {};
  for (int i = 0; i < 15; ++i) values[i] = regs_[i];
  for (size_t i = 0; i < arguments.size() && i < 4; ++i) values[i] = arguments[i];
  values[11] = fp;
  values[13] = sp;
  uint32_t lr = call_return_address_;
  // On a 26-bit processor r14 carries the flags, interrupt masks and mode with the address. The
  // masks move from PSR bits 6-7 to bits 26-27.
  if (!mode32()) lr |= (cpsr_ & 0xF0000003u) | ((cpsr_ & 0xC0) << 20);
  values[14] = lr;
  values[15] = address;
  // Only the outermost call plants the return breakpoint; nested calls reuse it, since all return
  // to the same address.
  bool first_call = !call_in_progress();
  if (first_call) add_point(call_return_address_, 0, 0);
  if (rdi(target_->RDI_CPUwrite(RDIMode_Curr, 0x17fff, values)) != 0) return kRdiError;
  refresh_registers();
  refresh_execution_context();
  calling_ = true;
  stop_state_ = kStopStepped;
  // With software watches the call is stepped by statement with no count, so watches are checked
  // throughout; otherwise it runs freely.
  int e = run(software_watches_ ? 4 : 0, 0);
  calling_ = false;
  if (e) return e;
  status = stop_state_;
  // A call that stopped before returning keeps the callee's registers. Its saved state is pushed
  // so that it can be finished or abandoned later.
  if (status != kStopCallReturned) {
    call_frames_.push_back(saved);
    return kOk;
  }
  // The return breakpoint goes only when no other call is pending.
  if (first_call || call_frames_.empty()) remove_points_of(0);
  double fp_result = 0;
  read_fp_register(0, fp_result);
  result_ = regs_[0];
  fpresult_ = fp_result;
  uint32_t restore[16] = {};
  for (int i = 0; i < 15; ++i) restore[i] = regs_[i];
  // Registers outside the saved list keep whatever the call left in them.
  for (int i = 0; i < 8; ++i) restore[kSavedRegs[i]] = saved.regs[i];
  restore[15] = saved.regs[8];
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, 0x17fff, restore));
  uint32_t cpsr = saved.cpsr;
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, RDIReg_CPSR, &cpsr));
  refresh_registers();
  refresh_execution_context();
  stop_state_ = saved.stop_state;
  return kOk;
}

// Scope 0 is the root, so only a real scope can be a procedure. The procedure's end item must list
// at least one return sequence; pc is sent to the first.
int DebugCore::force_return(const Context& context, const Value* value) {
  if (!context.section || context.scope <= 0) return kUnknownLocation;
  const Scope& proc = context.section->scopes[size_t(context.scope)];
  if (proc.kind != Scope::Procedure) return kUnknownLocation;
  ByteView v = debug_view(*context.section);
  uint32_t count = 0, first = 0;
  if (!proc.end_item || !v.word(uint64_t(proc.end_item) + zsd::kEndReturnCount, count) || count == 0 ||
      !v.word(uint64_t(proc.end_item) + zsd::kEndReturns, first))
    return kNoReturn;
  TypeRef result_type{v.word_or(uint64_t(proc.item) + zsd::kProcType, 0), nullptr};
  if (const Module* m = module_of(*context.section, context.scope)) result_type.table = m->types.get();
  int sort = type_sort(result_type);
  bool is_void = resolve_type(result_type).word == 0;
  Value converted;
  if (value) {
    // Sort 0 is a result that is not a plain value. With a value given, a void result is a type
    // error and a compound one is refused.
    if (sort == 0) return is_void ? kTypeError : kCompoundType;
    Value s;
    if (int e = value_of(*this, *value, s)) return e;
    if (s.sort == kSortComplex || s.sort == kSortText) return kTypeError;
    if (int e = convert_to_sort(s, sort == kSortComplex ? kSortDouble : sort, converted)) return e;
  } else if (!is_void) {
    return kTypeError;
  }
  // When returning from an outer activation, fp is set to that frame, so the return sequence
  // unwinds it rather than the innermost one.
  if (context.level > 0) write_register(11, context.frame_pointer);
  if (value) {
    if (sort == kSortDouble) write_fp_register(0, converted.re);
    else write_register(0, converted.word);
  }
  write_register(kRegPc, first);
  refresh_execution_context();
  RdiPoint* p = point_at(first);
  // The stop state is set as if the program stopped at the return address, a breakpoint stop when
  // a numbered breakpoint is there, before go() runs the return sequence.
  stop_state_ = p && p->owner > 0 ? kStopBreakpoint : kStopInterrupted;
  stopped_breakpoint_ = p ? p->owner : 0;
  return go();
}

}  // namespace zel::dbg
