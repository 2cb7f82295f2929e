// Core creation and close, target memory and registers through RDI, the
// floating-point register cache, sections and the stop description.
#include "dbg/dbg_core.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbg/dbg_fp.h"
#include "dbg/dbg_source.h"

namespace zel::dbg {

// The first four bytes are read little-endian whatever the target's byte order; storage shorter
// than four bytes reads as 0.
uint32_t DebugVar::word() const { return bytes.size() >= 4 ? load32(bytes.data(), ByteOrder::Little) : 0; }

// Storage grows to four bytes when shorter and is never shrunk.
void DebugVar::set_word(uint32_t w) {
  if (bytes.size() < 4) bytes.resize(4);
  store32(bytes.data(), w, ByteOrder::Little);
}

// Letters are folded to lower case before hashing, so lowsyms buckets ignore ASCII case. Example:
// "Ab" and "ab" both give 97, then (97 * 37 + 98) & 0xFF = 103.
uint8_t name_hash(std::string_view name) {
  unsigned h = 0;
  for (char c : name) {
    unsigned char l = static_cast<unsigned char>(c);
    if (l >= 'A' && l <= 'Z') l = static_cast<unsigned char>(l - 'A' + 'a');
    h = (h * 37 + l) & 0xFF;
  }
  return uint8_t(h);
}

DebugCore::DebugCore(const CoreOptions& options, RDI_ProcTable* target, CoreClient* client)
    : options_(options), target_(target), client_(client) {}

DebugCore::~DebugCore() {
  close();
  close_source_files();
}

// The target is opened through RDI and the byte order settled from its reply. Point and step
// capabilities are then queried, the registers read, and the root and variable sections added
// before the core is handed out. If the open fails, open_ is still false, so destroying the core
// does not call RDI_close.
int DebugCore::create(const CoreOptions& options, const HostInterface* host, RDI_ProcTable* target,
                      CoreClient* client, std::unique_ptr<DebugCore>& out) {
  std::unique_ptr<DebugCore> core(new DebugCore(options, target, client));
  RDI_ConfigBlock config;
  config.byte_order = options.byte_sex;
  config.memory_size = options.memory_size;
  config.serial_port = options.port;
  config.line_speed = options.line_speed;
  int32_t result = core->rdi(target->RDI_open(10, &config, host));
  // The target may reply with the byte order it settled on instead of plain success; that order
  // replaces the requested one.
  if (result == RDI_Err_LittleEndian) core->options_.byte_sex = 0;
  else if (result == RDI_Err_BigEndian) core->options_.byte_sex = 1;
  else if (result == 130) return kWrongByteSex;
  else if (result != 0) return kRdiError;
  // A target that settles nothing when asked for no preference is taken
  // as little-endian.
  if (core->options_.byte_sex > 1) core->options_.byte_sex = 0;
  core->open_ = true;
  core->rdi(target->RDI_info(RDI_Info_Points, &core->points_caps_, nullptr));
  core->rdi(target->RDI_info(RDI_Info_Step, &core->step_caps_, nullptr));
  core->refresh_registers();
  core->spsr_defined_ = core->mode32();
  // add_section puts each new section at the front, so vars_section_ ends up ahead of root_ in
  // sections_.
  core->root_ = &core->add_section("#");
  core->vars_section_ = &core->add_section("$");
  core->stop_state_ = kStopTerminated;
  core->define_core_variables();
  out = std::move(core);
  return kOk;
}

// Cleanup callbacks run before the target is closed, and the list is cleared so they cannot run
// twice. open_ prevents a second RDI_close.
void DebugCore::close() {
  if (!open_) return;
  open_ = false;
  for (auto& fn : cleanups_) fn();
  cleanups_.clear();
  close_source_files();
  target_->RDI_close();
}

// Output is formatted first into a 256-byte buffer. Only when it is longer is it formatted again,
// from the va_list copy, into a string of exactly the needed length. A formatting error writes
// nothing.
void DebugCore::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (size_t(n) < sizeof small) {
    va_end(copy);
    write(std::string_view(small, size_t(n)));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(size_t(n));
  write(big);
}

// --- memory

// Points in the target that overlap a range are taken out around a read
// or write, so that the debugger sees and changes the program's own words.
template <typename Fn>
int DebugCore::around_points(uint32_t address, uint32_t count, Fn fn) {
  std::vector<RdiPoint*> lifted;
  for (RdiPoint& p : points_)
    if (p.in_target && p.address + 4 > address && p.address < address + count) {
      take_out_of_target(p);
      lifted.push_back(&p);
    }
  int e = fn();
  for (RdiPoint* p : lifted) put_in_target(*p);
  return e;
}

int DebugCore::read_memory(uint32_t address, void* buffer, uint32_t count) {
  return around_points(address, count, [&] {
    uint32_t n = count;
    // A short transfer counts as failure just as an RDI error does.
    if (rdi(target_->RDI_read(address, buffer, &n)) != 0 || n != count) return int(kReadFailed);
    return int(kOk);
  });
}

int DebugCore::write_memory(uint32_t address, const void* buffer, uint32_t count) {
  return around_points(address, count, [&] {
    uint32_t n = count;
    if (rdi(target_->RDI_write(buffer, address, &n)) != 0 || n != count) return int(kWriteFailed);
    return int(kOk);
  });
}

// Bytes are assembled in the target's byte order, unlike DebugVar::word.
int DebugCore::read_word(uint32_t address, uint32_t& word) {
  uint8_t b[4];
  if (int e = read_memory(address, b, 4)) return e;
  word = load32(b, byte_order());
  return kOk;
}

int DebugCore::write_word(uint32_t address, uint32_t word) {
  uint8_t b[4];
  store32(b, word, byte_order());
  return write_memory(address, b, 4);
}

// --- registers

int DebugCore::refresh_registers() {
  uint32_t values[17] = {};
  if (rdi(target_->RDI_CPUread(RDIMode_Curr, 0x37fff, values)) != 0) return kRdiError;
  // values[0..14] go to regs_[0..14], values[15] to the pc slot, and values[16] to cpsr_.
  for (int i = 0; i < 15; ++i) regs_[i] = values[i];
  regs_[15] = values[15];
  cpsr_ = values[16];
  return kOk;
}

uint32_t DebugCore::reg(uint32_t n) const {
  if (n < 15) return regs_[n];
  if (n == kRegPc) return regs_[15];
  if (n == kRegCpsr) return cpsr_;
  // When mode32() is false, R15 is rebuilt from pc bits 2-25, cpsr bits 28-31 and 0-1, and cpsr
  // bits 6-7 moved up to bits 26-27. Unknown register numbers read as 0.
  if (n == kRegR15) return mode32() ? regs_[15] : (regs_[15] & 0x03FFFFFCu) | (cpsr_ & 0xF0000003u) | ((cpsr_ & 0xC0) << 20);
  return 0;
}

int DebugCore::read_register(uint32_t n, uint32_t& value) {
  if (n == kRegSpsr) {
    if (rdi(target_->RDI_CPUread(RDIMode_Curr, RDIReg_SPSR, &value)) != 0) return kRdiError;
    return kOk;
  }
  if (n == kRegFpsr) return read_fpsr(value);
  value = reg(n);
  return kOk;
}

// The RDI mask selects the register, and the cached copy is updated only after a successful write.
// SPSR is not cached. Writing R15 rereads every register so that regs_ and cpsr_ match what the
// target now holds.
int DebugCore::write_register(uint32_t n, uint32_t value) {
  uint32_t mask;
  if (n < 15) mask = 1u << n;
  else if (n == kRegR15) mask = RDIReg_R15;
  else if (n == kRegPc) {
    mask = RDIReg_PC;
    // When mode32() is false, only pc bits 2-25 are kept.
    if (!mode32()) value &= 0x03FFFFFCu;
  } else if (n == kRegCpsr) mask = RDIReg_CPSR;
  else if (n == kRegSpsr) mask = RDIReg_SPSR;
  else if (n == kRegFpsr) return write_fpsr(value);
  else return kInternal;
  if (rdi(target_->RDI_CPUwrite(RDIMode_Curr, mask, &value)) != 0) return kRdiError;
  if (n < 15) regs_[n] = value;
  else if (n == kRegPc) regs_[15] = value;
  else if (n == kRegCpsr) cpsr_ = value;
  else if (n == kRegR15) return refresh_registers();
  return kOk;
}

// --- floating-point register cache

int DebugCore::load_fp_cache() {
  // The floating-point registers are read from the target once. fp_words_ holds eight four-word
  // registers and then the status word at index 32, and later reads and writes use this cache
  // until flush_fp_cache.
  if (fp_valid_) return kOk;
  if (target_->RDI_CPread(1, 0x3ff, fp_words_) != 0) return kFpNotAvailable;
  fp_valid_ = true;
  fp_modified_ = false;
  return kOk;
}

int DebugCore::read_fp_register(uint32_t n, double& value) {
  if (n > 7) return kInternal;
  if (int e = load_fp_cache()) return e;
  // Register n occupies words n*4 to n*4+3. A stored value that does not fit a double gives
  // kOverflow.
  return fp_stored_to_double(&fp_words_[n * 4], value) ? kOk : kOverflow;
}

int DebugCore::write_fp_register(uint32_t n, double value) {
  if (n > 7) return kInternal;
  if (int e = load_fp_cache()) return e;
  fp_double_to_extended(value, &fp_words_[n * 4]);
  fp_modified_ = true;
  return kOk;
}

int DebugCore::read_fpsr(uint32_t& value) {
  if (int e = load_fp_cache()) return e;
  value = fp_words_[32];
  return kOk;
}

int DebugCore::write_fpsr(uint32_t value) {
  if (int e = load_fp_cache()) return e;
  fp_words_[32] = value;
  fp_modified_ = true;
  return kOk;
}

int DebugCore::flush_fp_cache() {
  if (!fp_valid_ || !fp_modified_) return kOk;
  // fp_modified_ is cleared before the write, so a failed write is not attempted again by a later
  // flush.
  fp_modified_ = false;
  if (rdi(target_->RDI_CPwrite(1, 0x3ff, fp_words_)) != 0) return kRdiError;
  return kOk;
}

// --- sections

Section& DebugCore::add_section(std::string name) {
  // The section is placed at the front of sections_, so searches in order see the most recently
  // added first. The returned reference lives as long as the section stays in the list.
  auto section = std::make_unique<Section>();
  section->name = std::move(name);
  if (section->name == "#" || section->name == "$") {
    // Built-in sections claim every address no image claims.
    section->data_start = 0;
    section->data_end = 0xFFFFFFFFu;
  }
  Section& ref = *section;
  sections_.insert(sections_.begin(), std::move(section));
  return ref;
}

int DebugCore::remove_section(Section* section) {
  // The section is released before it is erased, and image_ is cleared if it pointed there. The
  // execution context is rebuilt only when it used this section, and only after the erase, so the
  // rebuild cannot land in it again.
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (it->get() == section) {
      release_section(*section, true);
      if (image_ == section) image_ = nullptr;
      bool was_current = exec_context_.section == section;
      sections_.erase(it);
      if (was_current) refresh_execution_context();
      return kOk;
    }
  }
  return kNoSymbolTable;
}

bool DebugCore::context_valid(const Context& context) const {
  // A context with no section is always valid. Otherwise its section must still be listed, and a
  // non-negative scope or block must index within that section.
  if (!context.section) return true;
  for (const auto& s : sections_) {
    if (s.get() != context.section) continue;
    if (context.scope >= 0 && size_t(context.scope) >= s->scopes.size()) return false;
    if (context.block >= 0 && size_t(context.block) >= s->blocks.size()) return false;
    return true;
  }
  return false;
}

Section* DebugCore::section_of(uint32_t address) {
  // The first section in list order whose code or data holds the address wins; the built-in
  // sections are never chosen here.
  for (auto& s : sections_)
    if (s.get() != root_ && s.get() != vars_section_ && (s->in_code(address) || s->in_data(address)))
      return s.get();
  return root_;
}



std::string DebugCore::error_text(int code) const {
  return dbg::error_text(code, stop_description(), error_detail_);
}

// --- low-level symbols

void DebugCore::add_low_symbol(Section& section, uint32_t value, std::string name) {
  LowSymbol sym;
  sym.value = value;
  // cls is 0 for a code address, 1 for a data address and 2 otherwise. Each addition marks the
  // by-value index stale.
  sym.cls = section.in_code(value) ? 0 : section.in_data(value) ? 1 : 2;
  // The '$' test runs before name is moved into sym.
  bool dollar = name.find('$') != std::string::npos;
  sym.name = std::move(name);
  auto& bucket = section.lowsyms[name_hash(sym.name)];
  section.by_value_ready = false;
  // Names with '$' go to the end so that plain names are found first.
  if (dollar) bucket.push_back(std::move(sym));
  else bucket.insert(bucket.begin(), std::move(sym));
}

static const LowSymbol* find_low(const Section& s, std::string_view name) {
  // Only the bucket of the case-folded hash is searched: an exact match first, then a
  // case-insensitive match of the same length.
  const auto& bucket = s.lowsyms[name_hash(name)];
  for (const LowSymbol& sym : bucket)
    if (sym.name == name) return &sym;
  for (const LowSymbol& sym : bucket) {
    if (sym.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(sym.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &sym;
  }
  return nullptr;
}

int DebugCore::low_symbol_value(std::string_view name, uint32_t& value) {
  // The image section is searched first, then every other section in list order.
  if (image_) {
    if (const LowSymbol* sym = find_low(*image_, name)) {
      value = sym->value;
      return kOk;
    }
  }
  for (auto& s : sections_) {
    if (s.get() == image_) continue;
    if (const LowSymbol* sym = find_low(*s, name)) {
      value = sym->value;
      return kOk;
    }
  }
  return kNameNotFound;
}

bool DebugCore::symbol_for_address(uint32_t address, std::string& name, uint32_t& offset) {
  // Among all non-built-in sections holding the address, the closest plain symbol at or below it
  // is kept. A match 65536 or more bytes below the address is rejected.
  const LowSymbol* best = nullptr;
  for (auto& s : sections_) {
    if (!(s->in_code(address) || s->in_data(address))) continue;
    if (s.get() == root_ || s.get() == vars_section_) continue;
    const LowSymbol* sym = s->plain_symbol_at_or_below(address);
    if (sym && (!best || sym->value > best->value)) best = sym;
  }
  if (!best || address - best->value >= 65536) return false;
  name = best->name;
  offset = address - best->value;
  return true;
}

}  // namespace zel::dbg
