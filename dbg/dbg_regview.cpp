// Integer and floating-point register views.
#include "dbg/dbg_regview.h"

#include <cctype>
#include <cstdio>

#include "dbg/dbg_format.h"
#include "dbg/dbg_fp.h"
#include "dbg/prefix_match.h"

namespace zel::dbg {
namespace {

// Output beyond 95 characters (the buffer less its terminator) is cut off. A negative snprintf
// result appends nothing.
void appendf(std::string& out, const char* format, auto... args) {
  char b[96];
  int n = std::snprintf(b, sizeof b, format, args...);
  if (n > 0) out.append(b, size_t(n) < sizeof b ? size_t(n) : sizeof b - 1);
}

// The processor modes in the order `registers all` shows them, with the
// registers each one banks.
struct ModeRow {
  uint32_t mode;
  const char* short_name;
  // The first register this mode holds its own copy of. When the mode is not the current one, only
  // registers from here to r14 are shown.
  int first_banked;
};
// 26-bit modes are numbered 0 to 3. The 32-bit numbers have bit 4 set, which is what is_32bit_mode
// tests.
constexpr ModeRow kModes26[] = {{0, "User", 13}, {1, "FIQ", 8}, {2, "IRQ", 13}, {3, "SVC", 13}};
constexpr ModeRow kModes32[] = {{16, "User", 13}, {17, "FIQ", 8},    {18, "IRQ", 13},
                                {19, "SVC", 13},  {23, "Abort", 13}, {27, "Undef", 13}};

bool is_32bit_mode(uint32_t mode) { return (mode & 0x10) != 0; }
// Every 32-bit mode except User (16) has an SPSR.
bool has_spsr(uint32_t mode) { return is_32bit_mode(mode) && mode != 16; }

// Searches both tables. A mode in neither table, e.g. 31, gives null.
const ModeRow* find_mode(uint32_t mode) {
  for (const ModeRow& m : kModes26)
    if (m.mode == mode) return &m;
  for (const ModeRow& m : kModes32)
    if (m.mode == mode) return &m;
  return nullptr;
}

// Registers first..14 of a mode, four to a line; the first line starts with
// `lead`.
void register_lines(const uint32_t* values, int first, const char* lead, std::string& out) {
  for (int n = first; n < 15; ++n) {
    const char* prefix = n == first ? lead : ((n - first) % 4 == 0 ? "\n" : "");
    // values[0] holds register `first`, because the read filled the array in mask order. Every
    // fourth register starts a new line.
    appendf(out, "%s  r%-2d = 0x%.8lx", prefix, n, (unsigned long)values[n - first]);
  }
}

// The current mode, or a mode missing from the tables, shows r0 to r14 followed by pc and psr. Any
// other mode shows only its banked registers and, in 32-bit modes, its SPSR.
int one_mode(DebugCore& core, uint32_t mode, bool current, const char* lead, std::string& out) {
  const ModeRow* row = find_mode(mode);
  int first = current || !row ? 0 : row->first_banked;
  // Sets bits `first` to 14. For FIQ, first 8 gives 0x7F00 (r8-r14); first 13 gives 0x6000.
  uint32_t mask = ((1u << 15) - 1) & ~((1u << first) - 1);
  uint32_t values[16] = {};
  if (core.rdi(core.target().RDI_CPUread(current ? RDIMode_Curr : mode, mask, values)) != 0) return kRdiError;
  register_lines(values, first, lead, out);
  if (current) {
    uint32_t pc = 0, cpsr = 0;
    core.read_register(kRegPc, pc);
    core.read_register(kRegCpsr, cpsr);
    appendf(out, "\n  pc  = 0x%.8lx  psr = %s", (unsigned long)pc, psr_text(cpsr).c_str());
  } else {
    out += '\n';
  }
  if (has_spsr(mode)) {
    uint32_t spsr = 0;
    if (core.rdi(core.target().RDI_CPUread(current ? RDIMode_Curr : mode, RDIReg_SPSR, &spsr)) != 0) return kRdiError;
    appendf(out, "  spsr = %s", psr_text(spsr).c_str());
    // A non-current mode ends its lines itself. The current mode gets its final newline after the
    // optional spsr.
    if (!current) out += '\n';
  }
  if (current) out += '\n';
  return kOk;
}

}  // namespace

// An empty argument shows the current mode, and "all" shows every mode in the table for the
// current width. Any other argument must name a mode, and a 32-bit mode is refused on a processor
// without them.
int registers_view(DebugCore& core, std::string_view argument, std::string& out) {
  uint32_t cpsr = 0;
  core.read_register(kRegCpsr, cpsr);
  const uint32_t current = cpsr & 0x1F;
  // A processor that showed a 32-bit mode at start-up or shows one now has
  // the 32-bit modes.
  const bool processor32 = core.spsr_defined() || is_32bit_mode(current);
  if (argument.empty()) return one_mode(core, current, true, "", out);
  if (equal_ignoring_case(argument, "all")) {
    const ModeRow* rows = is_32bit_mode(current) ? kModes32 : kModes26;
    size_t count = is_32bit_mode(current) ? std::size(kModes32) : std::size(kModes26);
    for (size_t i = 0; i < count; ++i) {
      out += rows[i].short_name;
      // The "\n" lead puts each mode's registers on the line after its short name.
      if (int e = one_mode(core, rows[i].mode, rows[i].mode == current, "\n", out)) return e;
    }
    return kOk;
  }
  int mode = mode_from_name(argument);
  if (mode < 0 || (is_32bit_mode(uint32_t(mode)) && !processor32)) return kErrSyntax;
  return one_mode(core, uint32_t(mode), uint32_t(mode) == current, "", out);
}

// Bits 16-20 and then bits 0-4 are shown as letters, uppercase when set. For example, 0x00010001
// gives "%Izoux_Izoux".
std::string fpsr_text(uint32_t fpsr) {
  static const char kLetters[] = "izoux";
  std::string text = "%";
  for (int base : {16, 0}) {
    if (base == 0) text += '_';
    for (int k = 0; k < 5; ++k)
      text += (fpsr >> (base + k)) & 1 ? char(std::toupper(static_cast<unsigned char>(kLetters[k]))) : kLetters[k];
  }
  return text;
}

// One register in the form the target stores it, after its "fN = ".
static void stored_form_text(const uint32_t* reg, std::string& out) {
  const uint32_t code = reg[0], w0 = reg[1], w1 = reg[2], w2 = reg[3];
  // The first word of a register is its form code (0 to 4), which picks a letter, or "?" beyond 4.
  // Bit 31 of the next word is the sign.
  appendf(out, "%c %c", code < 5 ? "FDEPI"[code] : '?', (w0 >> 31) ? '-' : '+');
  switch (code) {
    case 0:  // IEEE single in the first word
      appendf(out, "   0x%.2lx 1 0x%.8lx        ", (unsigned long)((w0 >> 23) & 0xFF), (unsigned long)(w0 & 0x7FFFFF));
      break;
    case 1:  // IEEE double in the first two words
      appendf(out, "  0x%.3lx 1 0x%.8lx%.8lx", (unsigned long)((w0 >> 20) & 0x7FF), (unsigned long)(w0 & 0xFFFFF),
              (unsigned long)w1);
      break;
    case 2: {  // sign and exponent, then the mantissa with its explicit integer bit
      const uint32_t exponent = w0 & 0x7FFF, integer = w1 >> 31;
      // An unnormalised value has its explicit integer bit clear while its exponent is neither 0
      // nor all ones. It is marked with "u".
      const bool unnormalised = integer == 0 && exponent != 0 && exponent != 0x7FFF;
      appendf(out, "%c0x%.4lx %d 0x%.8lx%.8lx", unnormalised ? 'u' : ' ', (unsigned long)exponent, int(integer),
              (unsigned long)(w1 & 0x7FFFFFFF), (unsigned long)w2);
      break;
    }
    case 3:  // packed decimal: exponent sign, four exponent digits, nineteen digits
      appendf(out, " %c%4lx  %3lx%8lx%8lx", (w0 >> 30) & 1 ? '-' : ' ', (unsigned long)((w0 >> 12) & 0xFFFF),
              (unsigned long)(w0 & 0xFFF), (unsigned long)w1, (unsigned long)w2);
      break;
    default:
      appendf(out, " 0x%.4lx %d 0x%.8lx%.8lx", (unsigned long)(w0 & 0x7FFF), int(w1 >> 31),
              (unsigned long)(w1 & 0x7FFFFFFF), (unsigned long)w2);
      break;
  }
}

static void stored_form(int n, const uint32_t* reg, std::string& out) {
  appendf(out, "f%d = ", n);
  stored_form_text(reg, out);
}

// Each register takes four words. fpsr is word 32 and fpcr is word 33. The fpcr row appears only
// in the stored view.
void fp_register_rows(const uint32_t words[kFpWords], bool stored, bool has_fpcr,
                      std::vector<std::pair<std::string, std::string>>& rows) {
  for (int n = 0; n < 8; ++n) {
    std::string name, value;
    appendf(name, "f%d", n);
    double d = 0;
    if (stored) stored_form_text(&words[n * 4], value);
    else if (fp_stored_to_double(&words[n * 4], d)) appendf(value, "%12g", d);
    else value = "overflows";
    rows.emplace_back(name, value);
  }
  std::string fpsr;
  if (stored) appendf(fpsr, "0x%.8lx", (unsigned long)words[32]);
  else fpsr = fpsr_text(words[32]);
  rows.emplace_back("fpsr", fpsr);
  if (stored && has_fpcr) {
    std::string fpcr;
    appendf(fpcr, "0x%.8lx", (unsigned long)words[33]);
    rows.emplace_back("fpcr", fpcr);
  }
}

// Prints the eight registers as doubles, four to a line, then fpsr as letters. With `full`, the
// stored forms follow two to a line, then fpsr and fpcr in hex.
void fp_registers_text(const uint32_t words[kFpWords], bool full, bool has_fpcr, std::string& out) {
  for (int n = 0; n < 8; ++n) {
    double value = 0;
    if (fp_stored_to_double(&words[n * 4], value)) appendf(out, "f%d = %-12g", n, value);
    else appendf(out, "f%d   %-12s", n, "overflows");
    out += ' ';
    if (n % 4 == 3) out += '\n';
  }
  out += "fpsr = " + fpsr_text(words[32]) + "\n";
  if (!full) return;
  for (int n = 0; n < 8; ++n) {
    stored_form(n, &words[n * 4], out);
    out += n % 2 == 0 ? "    " : "\n";
  }
  appendf(out, "fpsr = 0x%.8lx", (unsigned long)words[32]);
  if (has_fpcr) appendf(out, " fpcr = 0x%.8lx", (unsigned long)words[33]);
  out += '\n';
}

int fp_registers_view(DebugCore& core, std::string& out) {
  const uint32_t* words = nullptr;
  if (int e = core.fp_stored_words(words)) return e;
  // The full layout is used when the debugger variable fr_full is nonzero.
  fp_registers_text(words, core.variable_word("fr_full") != 0, true, out);
  return kOk;
}

// The description is stored in core.coprocessors only after the target accepts it. A rejected
// description leaves any earlier one in place.
int coproc_describe(DebugCore& core, std::string_view text) {
  uint32_t cpnum = 0;
  CoproDescription description;
  if (int e = parse_coproc_command(text, cpnum, description)) return e;
  std::vector<RDI_CoProRegDesc> entries = description.rdi_entries();
  RDI_CoProDesc rdi{uint32_t(entries.size()), entries.data()};
  if (core.rdi(core.target().RDI_info(RDI_DescribeCoPro, &cpnum, &rdi)) != 0) return kCoproDescription;
  core.coprocessors[cpnum] = std::move(description);
  return kOk;
}

static const CoproDescription* described(DebugCore& core, uint32_t cpnum) {
  // Gives null for a coprocessor number out of range or one never described.
  if (cpnum >= uint32_t(kCoprocessors) || !core.coprocessors[cpnum].described) return nullptr;
  return &core.coprocessors[cpnum];
}

int coproc_registers_view(DebugCore& core, uint32_t cpnum, std::string& out) {
  const CoproDescription* d = described(core, cpnum);
  if (!d) return kErrUnknownCoproCmd;
  // Walks registers 0 to largest, skipping numbers with no range or without read access.
  for (uint32_t reg = 0; reg <= d->largest; ++reg) {
    const CoproRange* range = d->range_of(reg);
    if (!range || !(range->access & kCoproRead)) continue;
    // Room for the largest register a description can hold, whatever the
    // target packs.
    uint32_t words[kCoproMaxWords + 1] = {};
    // A single-bit mask reads one register per call.
    if (core.rdi(core.target().RDI_CPread(cpnum, 1u << reg, words)) != 0) return kCoproReadFailed;
    appendf(out, "c%d = ", int(reg));
    coproc_register_text(*range, words, out);
    out += '\n';
  }
  return kOk;
}

// Gives the number of words a write to this register takes. The checks run in order: a described
// coprocessor, a register in range, then write access.
int coproc_writable_words(DebugCore& core, uint32_t cpnum, uint32_t reg, uint32_t& words) {
  const CoproDescription* d = described(core, cpnum);
  if (!d) return kErrUnknownCoproCmd;
  const CoproRange* range = reg <= d->largest ? d->range_of(reg) : nullptr;
  if (!range) return kErrCoproRegister;
  if (!(range->access & kCoproWrite)) return kCoproNotWritable;
  words = range->words;
  return kOk;
}

// Does no description or access check of its own; coproc_writable_words is where those checks are
// made.
int coproc_write(DebugCore& core, uint32_t cpnum, uint32_t reg, const uint32_t* values) {
  if (core.rdi(core.target().RDI_CPwrite(cpnum, 1u << reg, values)) != 0) return kCoproWriteFailed;
  return kOk;
}

}  // namespace zel::dbg
