// The debugger core that both front ends drive: the target (through its RDI
// procedure table only), the register cache, the sections that hold names
// ("#" for registers and base types, "$" for debugger variables, one per
// loaded image), the debugger variables, the stop state and the clean-up list.
//
// The core never writes to standard output: it reports through the client's
// output sink, asks the client whether the user interrupted, and passes every
// RDI result through the client's result handler. It owns the debugger
// variables that both front ends need; a front end may add its own.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbg/dbg_coproc.h"
#include "dbg/dbg_errors.h"
#include "dbg/dbg_points.h"
#include "dbg/dbg_types.h"
#include "sim/rdi.h"
#include "support/byte_order.h"

namespace zel::dbg {

// Options handed to the target when it is opened.
struct CoreOptions {
  uint32_t byte_sex = 2;    // 0 little, 1 big, 2 don't care (then the target's)
  uint32_t memory_size = 0;
  uint32_t port = 1;
  std::string port_path;    // -PORT given as a device path (serial target)
  uint32_t line_speed = 0;  // 0 9600, 2 19200, 3 38400
  uint32_t target = 0;      // 0 simulator, 1 serial
};

// What the core needs of its front end.
class CoreClient {
 public:
  virtual ~CoreClient() = default;
  // The output sink: every piece of text the core shows.
  virtual void write(std::string_view text) = 0;
  // Polled inside long listings and repeated runs; true stops them.
  virtual bool interrupted() { return false; }
  // The action of a breakpoint with one (zelsd: queue its do-list); a
  // non-zero result stops the program.
  virtual int breakpoint_action(const std::string& data) {
    (void)data;
    return 1;
  }
  // The result handler: every RDI result passes through it. It may not
  // return (a front end that restarts its command loop after a target reset
  // throws from here); otherwise it returns the result to use.
  virtual int32_t rdi_result(int32_t result) { return result; }
  // Text for a SWI number in disassembly; false keeps the disassembler's own.
  virtual bool swi_text(uint32_t number, std::string& text) {
    (void)number, (void)text;
    return false;
  }
};

struct LowSymbol {
  uint32_t value = 0;
  uint8_t cls = 0;  // 0 in the code range, 1 in the data range, 2 elsewhere
  std::string name;
};

// A module, procedure or label of an image's source-level tables, or the
// root scope "$root" (index 0) that the modules hang under.
struct Scope {
  enum Kind : uint8_t { Root, Module, Procedure, Label } kind = Root;
  std::string name;
  int parent = -1;
  int module = -1;          // index of the module this scope is in
  uint32_t item = 0;        // defining item: offset in the section's debug data
  uint32_t start = 0, limit = 0;  // code range [start, limit)
  uint32_t body = 0;        // procedures: first instruction after the entry sequence
  uint32_t end_item = 0;    // procedures: offset of the end-of-procedure item (0 none)
  uint32_t file = 0;        // offset of the file entry that holds it (0 none)
  uint32_t position = 0;    // source position word of the declaration
  uint32_t arguments = 0;
  std::vector<int> children;
  std::vector<int> blocks;
};

// A begin/end scope pair inside a procedure.
struct Block {
  int parent = -1;     // enclosing block, -1 for the procedure itself
  int procedure = -1;  // owning procedure scope
  int index = 0;       // 1, 2, ... within the procedure
  uint32_t start = 0, end = 0;
};

// A variable, named type or enumeration member.
struct NameEntry {
  std::string name;
  uint32_t item = 0;   // offset of the item in the section's debug data
  int scope = -1;      // declaring scope
  int block = -1;      // declaring block, -1 when the scope itself
  int module = -1;
  int member = -1;     // enumeration members: index within the item
};

// One source-level table section of an image.
struct Module {
  int scope = -1;
  uint32_t offset = 0, size = 0;  // of the table section in the debug data
  uint8_t language = 0, flags = 0, version = 0;
  uint32_t code_start = 0, code_end = 0;
  uint32_t file_info = 0;         // offset of the file information item (0 none)
  uint32_t main_file = 0;         // first file entry with fragments (0 none)
  std::unique_ptr<TypeTable> types;
};

// A holder of names: an image, or one of the built-in "#" and "$".
struct Section {
  std::string name;
  std::vector<std::string> search_path;
  int language = 0;  // 0 none, 1 C, 2 Pascal, 3 Fortran, 4 assembler
  bool executable = false;
  uint32_t code_start = 0, code_end = 0, data_start = 0, data_end = 0;
  uint32_t entry = 0;
  std::array<std::vector<LowSymbol>, 256> lowsyms;
  std::vector<uint8_t> debug;  // the image's tables, kept in target order
  bool big_endian = false;     // order of the words in debug
  std::vector<Module> modules;
  std::vector<Scope> scopes;   // [0] is "$root" once tables are read
  std::vector<Block> blocks;
  std::array<std::vector<int>, 256> scope_names;
  std::array<std::vector<NameEntry>, 256> item_names;

  bool in_code(uint32_t a) const { return a >= code_start && a < code_end; }
  bool in_data(uint32_t a) const { return a >= data_start && a < data_end; }

  // The symbol without '$' in its name with the largest value not above the
  // address (the first of equals in bucket order); null when none. Looked up
  // in an index by value, built when first needed after symbols change.
  const LowSymbol* plain_symbol_at_or_below(uint32_t address) const;
  mutable std::vector<const LowSymbol*> by_value;
  mutable bool by_value_ready = false;
};

// Where commands look: a section, the scope and block that hold a code
// address, the activation, and the source position.
struct Context {
  Section* section = nullptr;
  int scope = -1;           // procedure, module or root scope; -1 none
  int block = -1;           // innermost block, -1 when the scope itself
  uint32_t frame_base = 0;
  uint32_t frame_pointer = 0;
  bool active = false;      // an activation of the procedure exists
  int level = 0;            // activations out from the execution point
  uint32_t address = 0;
  uint32_t file = 0;        // file entry offset in the debug data, 0 none
  uint32_t line = 0;
  uint32_t statement = 0;
  uint32_t column = 0;
};

struct DebugVar;
struct SourceFile;
using VarHook = std::function<int(DebugCore&, DebugVar&)>;
using VarAssign = std::function<int(DebugCore&, DebugVar&, const Value&)>;

// A debugger variable of the "$" section.
struct DebugVar {
  std::string name;
  TypeRef type;
  bool read_only = false;
  const Formatter* formatter = nullptr;
  std::vector<uint8_t> bytes;  // the value, little-endian words
  std::string text;            // text variables (base 50)
  VarHook refresh;             // run before every read
  VarAssign assign;            // replaces the plain store when set

  uint32_t word() const;       // first word of bytes
  void set_word(uint32_t w);
};

// Name hash of every table: h = h * 37 + lower-case character, modulo 256.
uint8_t name_hash(std::string_view name);

class DebugCore {
 public:
  // Opens the target and sets up the core (Algorithms of core creation). On
  // failure returns a core error and leaves `out` empty.
  static int create(const CoreOptions& options, const HostInterface* host, RDI_ProcTable* target,
                    CoreClient* client, std::unique_ptr<DebugCore>& out);
  ~DebugCore();
  DebugCore(const DebugCore&) = delete;
  DebugCore& operator=(const DebugCore&) = delete;

  // Runs the clean-up list and closes the target. Safe to call twice.
  void close();
  void add_cleanup(std::function<void()> fn) { cleanups_.push_back(std::move(fn)); }

  // --- output
  void write(std::string_view text) { client_->write(text); }
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool interrupted() { return client_->interrupted(); }
  bool swi_text(uint32_t number, std::string& text) { return client_->swi_text(number, text); }

  // --- target
  RDI_ProcTable& target() { return *target_; }
  int32_t rdi(int32_t result) { return client_->rdi_result(result); }
  const CoreOptions& options() const { return options_; }
  ByteOrder byte_order() const { return big_endian() ? ByteOrder::Big : ByteOrder::Little; }
  bool big_endian() const { return options_.byte_sex == 1; }

  // Target memory through RDI: 19 / 20 on failure.
  int read_memory(uint32_t address, void* buffer, uint32_t count);
  int write_memory(uint32_t address, const void* buffer, uint32_t count);
  int read_word(uint32_t address, uint32_t& word);
  int write_word(uint32_t address, uint32_t word);

  // Register cache: r0-r14, pc, cpsr of the current mode.
  int refresh_registers();
  uint32_t reg(uint32_t n) const;  // RegisterNumber or 0-14
  uint32_t pc() const { return regs_[15]; }
  uint32_t cpsr() const { return cpsr_; }
  bool mode32() const { return (cpsr_ & 0x10) != 0; }
  bool spsr_defined() const { return spsr_defined_; }
  int read_register(uint32_t n, uint32_t& value);
  int write_register(uint32_t n, uint32_t value);
  // Floating-point registers through the cache.
  int read_fp_register(uint32_t n, double& value);
  int write_fp_register(uint32_t n, double value);
  int read_fpsr(uint32_t& value);
  int write_fpsr(uint32_t value);
  int flush_fp_cache();          // writes back a modified cache
  // The whole cache as the target stores it (f0-f7 as a precision code and
  // three words each, then the FPSR and the FPCR); 26 without floating point.
  int fp_stored_words(const uint32_t*& words) {
    if (int e = load_fp_cache()) return e;
    words = fp_words_;
    return 0;
  }
  void forget_fp_cache() { fp_valid_ = false; fp_modified_ = false; }

  // --- sections and names
  Section& root() { return *root_; }
  Section& variables_section() { return *vars_section_; }
  Section* image() { return image_; }
  const std::vector<std::unique_ptr<Section>>& sections() const { return sections_; }
  Section& add_section(std::string name);
  int remove_section(Section* section);
  void set_image(Section* section) { image_ = section; }
  // Replaces a section's source search path with the space-separated
  // directories of text.
  void set_search_path(Section& section, std::string_view text);

  // Debugger variables.
  DebugVar& define_variable(std::string name, TypeRef type, uint32_t initial = 0);
  DebugVar& define_text_variable(std::string name, std::string initial);
  DebugVar* find_variable(std::string_view name);
  const std::vector<std::unique_ptr<DebugVar>>& variables() const { return vars_; }
  uint32_t variable_word(std::string_view name, uint32_t fallback = 0);

  // Core-owned settings behind the variables.
  const std::string& format() const { return format_; }  // "" = "%ld"
  int set_format(std::string_view text);  // 0, -3 or -11
  const std::string& command_line() const { return cmdline_; }
  void set_command_line(std::string text) { cmdline_ = std::move(text); }
  uint32_t vector_catch() const { return vector_catch_; }
  int set_vector_catch(uint32_t mask);
  void set_call_result(uint32_t word, double fp) { result_ = word, fpresult_ = fp; }
  uint32_t call_result() const { return result_; }
  double call_fp_result() const { return fpresult_; }
  // True while the target runs for a go, step or call (conditions and
  // watches evaluated then cannot run it again).
  bool running() const { return running_; }

  // Image loading: what happens around the download (call frames dropped,
  // breakpoints taken out and put back, the target reset for the program).
  void before_image_load();
  int after_image_load(uint32_t pc, uint32_t cpsr);
  void after_failed_load();
  void clear_section(Section& section);
  // False when a context names a section that is gone, or a scope or block
  // its section no longer has (front ends check the contexts they keep).
  bool context_valid(const Context& context) const;
  uint32_t call_return_address() const { return call_return_address_; }

  bool has_point_at(uint32_t address) const;
  void delete_all_breakpoints();
  // A context from its text (a path, a line number or '@' and an
  // expression), resolved from `from`.
  int parse_context(std::string_view text, const Context& from, Context& out);
  bool call_in_progress() const { return !call_frames_.empty() || calling_; }
  // Display positions kept between commands.
  void note_location_shown(uint32_t address) {
    memory_dot = address;
    location_just_shown = true;
  }
  uint32_t memory_dot = 0;
  bool location_just_shown = false;
  uint32_t line_dot = 1;
  bool line_just_shown = false;
  // What `coproc` has described, by coprocessor number.
  std::array<CoproDescription, kCoprocessors> coprocessors;

  // Breakpoint points are taken out of the target while the count is above
  // zero (image loads, writes over them).
  void suspend_breakpoints();
  void resume_breakpoints();

  // --- breakpoints. Setting deletes one at the same location first; a
  // count of 0 or less becomes 1 and reports 63 after setting; a condition
  // that does not compile is dropped and its error reported after setting.
  int set_breakpoint(const BreakLocation& location, int count, const std::string& condition, bool has_action,
                     const std::string& action_data);
  int delete_breakpoint(const BreakLocation& location);  // 12 when none
  int delete_breakpoint_number(int number);               // 12 when none
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
  // Text of a breakpoint's location as the listing shows it.
  std::string breakpoint_location_text(const Breakpoint& b);

  // --- watchpoints
  int set_watchpoint(const Context& context, const std::string& text);
  int delete_watchpoint(const Value& value);   // 13 when none matches
  int delete_watchpoint_number(int number);    // 13 when none
  const std::vector<Watchpoint>& watchpoints() const { return watchpoints_; }

  // --- running. Mode bits: 1 instructions (not statements), 2 into calls,
  // 4 stepping. Returns 0 (the new stop state is stop_state()) or an error.
  int go();
  int step(uint32_t count, int mode);
  // Calls a procedure of the program with word arguments; the stop status
  // comes back (17 when it returned). Results go to $result and $fpresult.
  int call(uint32_t address, const std::vector<uint32_t>& arguments, int& status);
  // Forces a return from the context's procedure, then runs as go.
  int force_return(const Context& context, const Value* value);
  // Where statement steps stop: a statement start that is not an entry.
  bool statement_boundary(uint32_t address);

  // Current language: 0 NONE, 1 C, 2 Pascal, 3 F77, 4 ASM. It decides the
  // default step unit and whether locations show source or disassembly.
  int language() const { return language_; }
  void set_language(int language) { language_ = language; }

  // Source file cache: the index of a file entry's file (opened, the
  // previous one closed); null when it cannot be found.
  SourceFile* source_file(const Section& section, uint32_t file);
  FILE* open_source_stream() { return open_source_; }
  void close_source_files();

  // --- execution state
  int stop_state() const { return stop_state_; }
  void set_stop_state(int s) { stop_state_ = s; }
  Context& execution_context() { return exec_context_; }
  std::string stop_description() const;  // text of error 17

  // Text of any status code, with the remembered detail of 66-72.
  std::string error_text(int code) const;
  void set_error_detail(std::string_view text) { error_detail_ = std::string(text); }
  void clear_error_detail() { error_detail_.clear(); }

  // A context at an address: its section, scopes and source position (no
  // activation).
  void context_at(uint32_t address, Context& out);
  // The context of the execution point, with its activation.
  void refresh_execution_context();
  // Activations (frames of the procedure calling standard): the caller of
  // a context (8 at the outermost, 83 for a damaged chain) and the callee
  // (9 at the execution point).
  int caller_of(const Context& in, Context& out);
  int callee_of(const Context& in, Context& out);
  // The activation of a procedure scope: count > 0 counts from the
  // outermost, < 0 back from the most recent, 0 the most recent. 4 when none.
  int activation_of(const Section& section, int scope, int count, Context& out);
  // Where a register of an outer activation was saved; false when it is live.
  bool saved_register_slot(const Context& context, uint32_t reg, uint32_t& address);
  // A variable named by a context path ("#mod:proc:var", "proc\-1:x").
  int context_variable(std::string_view path, const Context& from, Value& out);
  Section* section_of(uint32_t address);

  // Low-level symbols.
  void add_low_symbol(Section& section, uint32_t value, std::string name);
  int low_symbol_value(std::string_view name, uint32_t& value);
  // Name and offset of the symbol covering an address (no '$' names, less
  // than 64K past the symbol); false when none.
  bool symbol_for_address(uint32_t address, std::string& name, uint32_t& offset);
  // Calls fn for every symbol whose whole name matches the glob; stops when
  // fn returns non-zero. An empty pattern lists every symbol.
  int list_symbols(std::string_view pattern, const std::function<int(const LowSymbol&)>& fn);

 private:
  DebugCore(const CoreOptions& options, RDI_ProcTable* target, CoreClient* client);
  void define_core_variables();
  void read_cycle_counters(uint32_t counters[12]);
  int load_fp_cache();

  CoreOptions options_;
  RDI_ProcTable* target_;
  CoreClient* client_;
  bool open_ = false;
  uint32_t points_caps_ = 0, step_caps_ = 0;

  uint32_t regs_[16] = {};
  uint32_t cpsr_ = 0;
  bool spsr_defined_ = false;

  // Floating-point register cache: per register a precision code and three
  // words, then fpsr and fpcr.
  bool fp_valid_ = false, fp_modified_ = false;
  uint32_t fp_words_[8 * 4 + 2] = {};

  std::vector<std::unique_ptr<Section>> sections_;  // newest first
  Section* root_ = nullptr;
  Section* vars_section_ = nullptr;
  Section* image_ = nullptr;
  std::vector<std::unique_ptr<DebugVar>> vars_;

  std::string format_;
  std::string cmdline_;
  uint32_t vector_catch_ = 0;
  uint32_t result_ = 0;
  double fpresult_ = 0;
  uint32_t stats_base_[12] = {};
  std::vector<uint8_t> stats_items_;
  TypeTable stats_table_;

  int stop_state_ = kStopTerminated;
  int language_ = 0;
  uint32_t call_return_address_ = 0;
  int suspend_count_ = 0;
  std::vector<std::unique_ptr<SourceFile>> source_files_;
  FILE* open_source_ = nullptr;
  std::string open_source_name_;
  std::vector<Breakpoint> breakpoints_;
  std::vector<RdiPoint> points_;
  std::vector<Watchpoint> watchpoints_;
  std::vector<CallFrame> call_frames_;
  bool calling_ = false;
  bool running_ = false;
  int software_watches_ = 0;
  int stopped_breakpoint_ = 0;
  std::vector<int> changed_watchpoints_;
  std::string changed_text_;
  bool sent_command_line_ = false;
  std::string target_error_;

  RdiPoint* point_at(uint32_t address);
  Breakpoint* breakpoint_numbered(int number);  // null when none has the number
  template <typename Fn>
  int around_points(uint32_t address, uint32_t count, Fn fn);
  int add_point(uint32_t address, int owner, int exit_owner);
  int put_in_target(RdiPoint& p);
  void take_out_of_target(RdiPoint& p);
  void remove_points_of(int owner);
  int resolve_break_addresses(Breakpoint& b);
  int run(int mode, uint32_t count);
  int watching_run_mode() const;
  bool stack_address(uint32_t address) const;
  int check_watchpoints(int& status);
  int watch_bytes(const Watchpoint& w, std::vector<uint8_t>& bytes);
  int send_command_line();
  // Lets go of everything that points into a section's tables before they
  // are emptied (reload) or the section goes (unload).
  void release_section(Section& section, bool unloading);
  std::string target_error_text();
  int breakpoint_action(const Breakpoint& b);
  Context exec_context_;
  std::string error_detail_;
  std::vector<std::function<void()>> cleanups_;

  friend struct CoreVariables;
};

}  // namespace zel::dbg
