// Breakpoints, the RDI points that implement them, watchpoints and the
// frames of calls made from the debugger: the records the core keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbg/dbg_types.h"

namespace zel::dbg {

struct Section;
struct Expr;

enum BreakKind : int { kBreakSource = 0, kBreakExit = 1, kBreakAddress = 2 };

struct BreakLocation {
  int kind = kBreakAddress;
  Section* section = nullptr;
  std::string name;       // procedure or module (kinds 0, 1)
  int scope = -1;         // the procedure or module scope
  uint32_t file = 0;      // file entry (kind 0)
  uint32_t line = 0, statement = 0, column = 0;
  uint32_t address = 0;   // kind 2, and the resolved address of kind 0
};

struct Breakpoint {
  int number = 0;
  int count = 1;
  int countdown = 1;
  BreakLocation location;
  std::string condition_text;
  std::shared_ptr<Expr> condition;
  bool has_action = false;
  std::string action_data;  // zelsd: the do-list
  std::vector<uint32_t> addresses;
};

struct RdiPoint {
  uint32_t address = 0;
  uint32_t handle = 0;
  bool in_target = false;
  int owner = 0;        // breakpoint number; 0 for the debugger's own (call returns, steps)
  int suspend = 0;      // out of the target while above 0
  int moved_from = 0;   // the procedure-exit breakpoint whose point this was
};

struct Watchpoint {
  int number = 0;
  Value value;               // where the watched object lives
  std::string text;
  uint32_t size = 4;
  bool bytewise = false;
  bool in_stack = false;
  std::vector<uint8_t> snapshot;
  bool has_handle = false;
  uint32_t handle = 0;
};

struct CallFrame {
  uint32_t regs[9] = {};  // r0-r3, r12, r14, r11, r13, r15
  uint32_t cpsr = 0;
  int stop_state = 0;
};

}  // namespace zel::dbg
