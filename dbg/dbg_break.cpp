// Breakpoints and their RDI points (at most one per address), watchpoints,
// and what image loading does to them.
#include <algorithm>
#include <cstdio>

#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_symbols.h"
#include "dbg/dbg_value.h"
#include "objfmt/zsd.h"

namespace zel::dbg {

RdiPoint* DebugCore::point_at(uint32_t address) {
  for (RdiPoint& p : points_)
    if (p.address == address) return &p;
  return nullptr;
}

Breakpoint* DebugCore::breakpoint_numbered(int number) {
  for (Breakpoint& b : breakpoints_)
    if (b.number == number) return &b;
  return nullptr;
}

bool DebugCore::has_point_at(uint32_t address) const {
  for (const RdiPoint& p : points_)
    if (p.address == address) return true;
  return false;
}

// Does nothing for a point already in the target or still suspended, so repeat calls are harmless;
// a suspended point is set later by resume_breakpoints. An RDI result of 148 maps to
// kTooManyBreaks and any other nonzero result to kInternal, and in both cases in_target stays
// false.
int DebugCore::put_in_target(RdiPoint& p) {
  if (p.in_target || p.suspend > 0) return kOk;
  uint32_t handle = 0;
  int32_t r = rdi(target_->RDI_setbreak(p.address, RDIPoint_EQ, 0, &handle));
  if (r == 148) return kTooManyBreaks;
  if (r != 0) return kInternal;
  p.handle = handle;
  p.in_target = true;
  return kOk;
}

// Clears the point through the handle that put_in_target saved. The point stays in points_; only
// its target state changes.
void DebugCore::take_out_of_target(RdiPoint& p) {
  if (!p.in_target) return;
  rdi(target_->RDI_clearbreak(p.handle));
  p.in_target = false;
}

// Example: exit breakpoint 3 owns the point at 0x8000. Setting breakpoint 5 there makes 5 the
// owner with moved_from 3, and deleting 5 later gives the point back to 3 in remove_points_of.
int DebugCore::add_point(uint32_t address, int owner, int exit_owner) {
  if (RdiPoint* p = point_at(address)) {
    // A procedure-exit breakpoint hands its point over; any other owner
    // loses its breakpoint.
    const Breakpoint* other = breakpoint_numbered(p->owner);
    if (other && other->location.kind == kBreakExit) {
      p->moved_from = p->owner;
      p->owner = owner;
      return kOk;
    }
    // Deleting the other breakpoint can erase this very point, so p may be stale and point_at is
    // asked again. A point that survives is taken over by the new owner: its owner had no
    // breakpoint, was the same number, or was handed back to an exit breakpoint.
    if (other && other->number != owner) delete_breakpoint_number(other->number);
    if ((p = point_at(address))) {
      p->owner = owner;
      return kOk;
    }
  }
  // The new point starts at the current suspend depth. If it is added while breakpoints are
  // suspended, put_in_target leaves it out until resume_breakpoints brings its count to zero. On a
  // target error nothing is stored.
  RdiPoint p;
  p.address = address;
  p.owner = owner;
  p.suspend = suspend_count_;
  (void)exit_owner;
  int e = put_in_target(p);
  if (e) return e;
  points_.push_back(p);
  return kOk;
}

// Uses an index loop because erase shifts the later points down. A point whose moved_from names
// the owner loses that link, so it is removed outright when its own owner goes.
void DebugCore::remove_points_of(int owner) {
  for (size_t i = 0; i < points_.size();) {
    RdiPoint& p = points_[i];
    if (p.owner == owner) {
      if (p.moved_from) {
        // Give the point back to the exit breakpoint it came from.
        p.owner = p.moved_from;
        p.moved_from = 0;
        ++i;
        continue;
      }
      take_out_of_target(p);
      points_.erase(points_.begin() + long(i));
    } else {
      if (p.moved_from == owner) p.moved_from = 0;
      ++i;
    }
  }
}

// Suspension nests. Each point counts its own suspensions; only the first takes it out and only
// the matching last resume sets it again. Example: two suspends and one resume leave suspend at 1
// and the point out of the target.
void DebugCore::suspend_breakpoints() {
  ++suspend_count_;
  for (RdiPoint& p : points_)
    if (p.suspend++ == 0) take_out_of_target(p);
}

void DebugCore::resume_breakpoints() {
  // The guards stop the counts from going below zero on an unmatched resume.
  if (suspend_count_ > 0) --suspend_count_;
  for (RdiPoint& p : points_)
    if (p.suspend > 0 && --p.suspend == 0) put_in_target(p);
}

// delete_breakpoint_number erases the front entry each time and releases its points, so the loop
// ends when the list is empty.
void DebugCore::delete_all_breakpoints() {
  while (!breakpoints_.empty()) delete_breakpoint_number(breakpoints_.front().number);
}

// Points stay out of the target until after_image_load or after_failed_load resumes them. Call
// frames of the old image are dropped.
void DebugCore::before_image_load() {
  call_frames_.clear();
  calling_ = false;
  suspend_breakpoints();
}

void DebugCore::after_failed_load() { resume_breakpoints(); }

namespace {

// True when table is the type table of one of the section's modules; a null table matches nothing.
bool table_of(const Section& section, const TypeTable* table) {
  if (!table) return false;
  for (const Module& m : section.modules)
    if (m.types.get() == table) return true;
  return false;
}

// Checks both the node's own type and the type of its value.
bool expr_uses_tables(const Section& section, const Expr& expr) {
  for (const ExprNode& n : expr.nodes)
    if (table_of(section, n.type.table) || table_of(section, n.value.type.table)) return true;
  return false;
}

}  // namespace

// Numbers are collected first because delete_breakpoint_number erases from breakpoints_, which is
// being iterated.
void DebugCore::release_section(Section& section, bool unloading) {
  if (unloading) {
    std::vector<int> gone;
    for (const Breakpoint& b : breakpoints_)
      if (b.location.section == &section) gone.push_back(b.number);
    for (int n : gone) delete_breakpoint_number(n);
  }
  // Conditions compiled against the tables are compiled again from their
  // text once new tables are in (after_image_load).
  for (Breakpoint& b : breakpoints_)
    if (b.condition && expr_uses_tables(section, *b.condition)) b.condition.reset();
  // A watchpoint typed by the tables: an unloaded image takes it along; a
  // reloaded one leaves it watching the same bytes, untyped.
  std::vector<int> gone;
  for (Watchpoint& w : watchpoints_) {
    if (!table_of(section, w.value.type.table)) continue;
    if (unloading) {
      gone.push_back(w.number);
    } else {
      // Example: a 4-byte word watch becomes unsigned int; a 6-byte bytewise one becomes unsigned
      // char. The size and address are kept.
      w.value.type = TypeRef::of(w.size == 4 && !w.bytewise ? kUnsignedInt : kUnsignedChar);
      w.value.sort = kSortUnsigned;
    }
  }
  for (int n : gone) delete_watchpoint_number(n);
  // An execution context inside the section is reset to an empty Context.
  if (exec_context_.section == &section) exec_context_ = Context{};
}

// release_section runs first, while the tables still exist, so conditions and watchpoint types
// that use them are dropped before the tables go. Only the name survives the reset.
void DebugCore::clear_section(Section& section) {
  release_section(section, false);
  std::string name = section.name;
  section = Section{};
  section.name = std::move(name);
}

int DebugCore::after_image_load(uint32_t pc, uint32_t cpsr) {
  RDI_ConfigBlock config;
  config.byte_order = options_.byte_sex;
  config.memory_size = options_.memory_size;
  config.serial_port = options_.port;
  config.line_speed = options_.line_speed;
  rdi(target_->RDI_open(RDIOpen_ResetOnly, &config, nullptr));
  uint32_t zero = 0;
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, 0x800, &zero));
  uint32_t pc_cpsr[2] = {pc, cpsr};
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, RDIReg_PC | RDIReg_CPSR, pc_cpsr));
  // Refreshes run after the register writes, so they see the new pc and cpsr.
  forget_fp_cache();
  refresh_registers();
  refresh_execution_context();
  // The address is 0 when no image is loaded.
  call_return_address_ = image_ ? image_->code_start : 0;
  // The reset cleared the target's counters: $statistics_inc counts from
  // the fresh program.
  read_cycle_counters(stats_base_);
  stop_state_ = kStopNotStarted;
  sent_command_line_ = false;
  // The target was reset: points it held are gone; set them all again.
  for (RdiPoint& p : points_) p.in_target = false;
  for (Breakpoint& b : breakpoints_) {
    // Recompiles conditions that release_section dropped, now against the new execution context.
    // On failure the breakpoint stays without a condition but keeps its text.
    if (!b.condition && !b.condition_text.empty()) {
      auto expr = std::make_shared<Expr>();
      size_t end = 0;
      if (compile_expression(*this, exec_context_, b.condition_text, 0, *expr, end) == kOk) b.condition = expr;
    }
    // Address breakpoints keep their points. Other kinds are resolved again, since the new image
    // may place them elsewhere. If resolving fails, the breakpoint stays listed with no points.
    if (b.location.kind == kBreakAddress) continue;
    remove_points_of(b.number);
    if (resolve_break_addresses(b) == kOk)
      for (uint32_t a : b.addresses) add_point(a, b.number, 0);
  }
  resume_breakpoints();
  return kOk;
}

// Address kinds never fail. Every other kind needs a valid section and scope index.
int DebugCore::resolve_break_addresses(Breakpoint& b) {
  b.addresses.clear();
  const BreakLocation& l = b.location;
  if (l.kind == kBreakAddress) {
    b.addresses.push_back(l.address);
    return kOk;
  }
  if (!l.section || l.scope < 0 || size_t(l.scope) >= l.section->scopes.size()) return kUnknownLocation;
  const Scope& s = l.section->scopes[size_t(l.scope)];
  if (l.kind == kBreakExit) {
    ByteView v = debug_view(*l.section);
    uint32_t count;
    // The scope's end item in the debug data holds a return count, then that many address words.
    // Example: a count of 2 reads the words at kEndReturns and kEndReturns+4. A missing end item,
    // an unreadable count or a zero count gives kNoReturn.
    if (!s.end_item || !v.word(uint64_t(s.end_item) + zsd::kEndReturnCount, count) || count == 0) return kNoReturn;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t a;
      if (!v.word(uint64_t(s.end_item) + zsd::kEndReturns + 4 * i, a)) return kTableFormat;
      b.addresses.push_back(a);
    }
    return kOk;
  }
  // A source location uses l.address as it stands, so that field must already hold the code
  // address.
  b.addresses.push_back(l.address);
  return kOk;
}

// Source locations match on section, name, line, statement and column; exit locations on section
// and scope; any other kind only on address.
static bool same_location(const BreakLocation& a, const BreakLocation& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kBreakSource:
      return a.section == b.section && a.name == b.name && a.line == b.line &&
             (a.statement == b.statement && a.column == b.column);
    case kBreakExit: return a.section == b.section && a.scope == b.scope;
    default: return a.address == b.address;
  }
}

int DebugCore::set_breakpoint(const BreakLocation& location, int count, const std::string& condition, bool has_action,
                              const std::string& action_data) {
  // A breakpoint at the same location is replaced. Deleting it first lets the new breakpoint reuse
  // its number.
  for (const Breakpoint& b : breakpoints_)
    if (same_location(b.location, location)) {
      delete_breakpoint_number(b.number);
      break;
    }
  int late_error = kOk;
  // A bad count or condition does not stop the breakpoint. The count becomes 1, a bad condition
  // leaves it unconditional, and the error is returned only after the rest succeeds.
  if (count <= 0) {
    count = 1;
    late_error = kInvalidCount;
  }
  Breakpoint b;
  b.count = b.countdown = count;
  b.location = location;
  b.has_action = has_action;
  b.action_data = action_data;
  if (!condition.empty()) {
    auto expr = std::make_shared<Expr>();
    size_t end = 0;
    int e = compile_expression(*this, exec_context_, condition, 0, *expr, end);
    while (!e && end < condition.size() && condition[end] == ' ') ++end;
    if (!e && end < condition.size()) e = kBadTermination;
    if (e) late_error = e;
    else {
      b.condition = expr;
      b.condition_text = condition;
    }
  }
  // Takes the smallest unused number, relying on breakpoints_ staying sorted by number. Example:
  // with 1, 2 and 4 in use, the result is 3.
  int number = 1;
  for (const Breakpoint& other : breakpoints_)
    if (other.number == number) ++number;
    else if (other.number > number) break;
  b.number = number;
  // A resolution failure returns before insertion, so nothing is kept and late_error is not
  // reported.
  if (int e = resolve_break_addresses(b)) return e;
  auto at = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const Breakpoint& o) { return o.number > number; });
  breakpoints_.insert(at, b);
  // If any address cannot take a point, the whole breakpoint goes, along with points already added
  // for earlier addresses.
  for (uint32_t a : b.addresses) {
    if (int e = add_point(a, number, 0)) {
      delete_breakpoint_number(number);
      return e;
    }
  }
  return late_error;
}

int DebugCore::delete_breakpoint(const BreakLocation& location) {
  for (const Breakpoint& b : breakpoints_)
    if (same_location(b.location, location)) return delete_breakpoint_number(b.number);
  return kBreakNotFound;
}

int DebugCore::delete_breakpoint_number(int number) {
  Breakpoint* b = breakpoint_numbered(number);
  if (!b) return kBreakNotFound;
  // The index comes from pointer arithmetic on data(). Points are removed after the erase, so
  // handed-over points return to their exit breakpoint.
  breakpoints_.erase(breakpoints_.begin() + (b - breakpoints_.data()));
  remove_points_of(number);
  return kOk;
}

std::string DebugCore::breakpoint_location_text(const Breakpoint& b) {
  char buffer[64];
  const BreakLocation& l = b.location;
  switch (l.kind) {
    case kBreakSource: {
      std::string text = l.name;
      if (l.line) {
        std::snprintf(buffer, sizeof buffer, ":%ld", long(l.line));
        text += buffer;
      }
      if (l.statement > 1) {
        std::snprintf(buffer, sizeof buffer, ".%ld", long(l.statement));
        text += buffer;
      }
      return text;
    }
    case kBreakExit: return l.name + ":$exit";
    default: {
      std::string name;
      uint32_t offset;
      if (symbol_for_address(l.address, name, offset)) {
        std::string text = "@" + name;
        if (offset) {
          std::snprintf(buffer, sizeof buffer, "+0x%lx", (unsigned long)offset);
          text += buffer;
        }
        return text;
      }
      std::snprintf(buffer, sizeof buffer, "@0x%lx", (unsigned long)l.address);
      return buffer;
    }
  }
}

// --- watchpoints

int DebugCore::watch_bytes(const Watchpoint& w, std::vector<uint8_t>& bytes) {
  // Register watches are stored as a little-endian 32-bit word whatever the target order, so
  // snapshots compare consistently.
  bytes.assign(w.size, 0);
  if (w.value.where == Where::Register) {
    Value v;
    if (int e = value_of(*this, w.value, v)) return e;
    store32(bytes.data(), v.word, ByteOrder::Little);
    return kOk;
  }
  return read_value_bytes(*this, w.value, 0, bytes.data(), w.size);
}

int DebugCore::set_watchpoint(const Context& context, const std::string& text) {
  Value v;
  int e = evaluate_text(*this, context, text, v);
  // Warnings from evaluation are allowed and returned at the end once the watch is set.
  if (e && !is_warning(e)) return e;
  Watchpoint w;
  w.text = text;
  // An inline integral value is taken as an address, and the 4 bytes there are watched as unsigned
  // int.
  if (v.where == Where::Inline) {
    Value s;
    if (int e2 = value_of(*this, v, s)) return e2;
    if (!is_integral_sort(s.sort)) return kTypeError;
    w.value = Value{};
    w.value.where = Where::Memory;
    w.value.location = s.word;
    w.value.type = TypeRef::of(kUnsignedInt);
    w.size = 4;
  } else if (v.where == Where::Register) {
    w.value = v;
    w.size = 4;
  } else if (v.where == Where::Memory) {
    w.value = v;
    // A type of size 0 falls back to 4 bytes. A size that is not a multiple of 4, such as 6, makes
    // the watch bytewise.
    w.size = type_size(v.type);
    if (w.size == 0) w.size = 4;
    w.bytewise = w.size % 4 != 0;
  } else {
    return kTypeError;
  }
  if (w.value.where == Where::Memory) w.in_stack = stack_address(w.value.location);
  // The snapshot is taken now, so the first check compares against the value at setting time.
  if (int e2 = watch_bytes(w, w.snapshot)) return e2;
  // Target watch support when it has it; otherwise the core steps.
  if (w.value.where == Where::Memory) {
    uint32_t address = w.value.location, size = w.size;
    // With those capability bits, a range under a word that lies within one word is widened to
    // that word. Example: 0x1002 size 2 becomes 0x1000 size 4, but 0x1003 size 2 spans two words
    // and stays.
    if ((points_caps_ & 0xe0) == 0xe0 && size < 4 && (address & ~3u) == ((address + size - 1) & ~3u)) {
      address &= ~3u;
      size = 4;
    }
    uint32_t handle = 0;
    // True when the size is a power of two and the address is aligned to it. r stays -1 when
    // neither capability bit is present, leaving the watch without a handle.
    bool power = (size & (size - 1)) == 0 && (address & (size - 1)) == 0;
    int32_t r = -1;
    if (power && (points_caps_ & 0x100)) r = rdi(target_->RDI_setwatch(address, 7, 56, uint32_t(-int32_t(size)), &handle));
    else if (points_caps_ & 4) r = rdi(target_->RDI_setwatch(address, 5, 56, size, &handle));
    if (r == 0) {
      w.has_handle = true;
      w.handle = handle;
    }
  }
  int number = 1;
  for (const Watchpoint& other : watchpoints_)
    if (other.number == number) ++number;
    else if (other.number > number) break;
  w.number = number;
  // software_watches_ counts watches without a target handle; delete_watchpoint_number decrements
  // it.
  if (!w.has_handle) ++software_watches_;
  auto at = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& o) { return o.number > number; });
  watchpoints_.insert(at, std::move(w));
  return is_warning(e) ? e : kOk;
}

// Whether an object at the address lives in the program's stack. Objects of
// a loaded image's code and data never do; before the program has started
// its stack pointer is not yet the program's, so nothing is taken as being
// in the stack it will have.
bool DebugCore::stack_address(uint32_t address) const {
  // root_ and vars_section_ are not checked. An address at or above r13 (regs_[13]) counts as
  // stack, so the stack is taken to grow downward.
  for (const auto& s : sections_)
    if (s.get() != root_ && s.get() != vars_section_ && (s->in_code(address) || s->in_data(address))) return false;
  if (stop_state_ == kStopNotStarted) return false;
  return address >= regs_[13];
}

int DebugCore::delete_watchpoint_number(int number) {
  auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) { return w.number == number; });
  if (it == watchpoints_.end()) return kWatchNotFound;
  // A target watch is cleared by its handle; otherwise the software count drops.
  if (it->has_handle) rdi(target_->RDI_clearwatch(it->handle));
  else --software_watches_;
  watchpoints_.erase(it);
  return kOk;
}

// Besides an exact match on place and location, an inline value also matches a memory watch at the
// address it evaluates to, the form set_watchpoint creates. Only the first match is deleted.
int DebugCore::delete_watchpoint(const Value& v) {
  for (const Watchpoint& w : watchpoints_) {
    const Value& x = w.value;
    bool same = x.where == v.where && x.location == v.location;
    if (!same && v.where == Where::Inline && x.where == Where::Memory) {
      Value s;
      same = value_of(*this, v, s) == kOk && s.word == x.location;
    }
    if (same) return delete_watchpoint_number(w.number);
  }
  return kWatchNotFound;
}

int DebugCore::check_watchpoints(int& status) {
  changed_watchpoints_.clear();
  std::vector<int> dead;
  for (Watchpoint& w : watchpoints_) {
    // A stack watch below the current stack pointer belongs to a frame that has returned, so it is
    // deleted. A watch that cannot be read is skipped and keeps its snapshot.
    if (w.in_stack && w.value.location < regs_[13]) {
      dead.push_back(w.number);
      continue;
    }
    std::vector<uint8_t> now;
    if (watch_bytes(w, now) != kOk) continue;
    if (now != w.snapshot) {
      // The snapshot is updated so each change is reported once.
      w.snapshot = now;
      changed_watchpoints_.push_back(w.number);
    }
  }
  for (int n : dead) delete_watchpoint_number(n);
  // A discarded watch takes precedence over a change. With neither, status is left untouched.
  if (!dead.empty()) status = kStopWatchDiscarded;
  else if (!changed_watchpoints_.empty()) status = kStopWatchpoint;
  changed_text_.clear();
  // One line per changed watch, joined by newlines, such as "Watchpoint #2 at x changed".
  for (int n : changed_watchpoints_)
    for (const Watchpoint& w : watchpoints_)
      if (w.number == n) {
        char b[32];
        std::snprintf(b, sizeof b, "Watchpoint #%d at ", n);
        if (!changed_text_.empty()) changed_text_ += "\n";
        changed_text_ += b + w.text + " changed";
      }
  return kOk;
}

}  // namespace zel::dbg
