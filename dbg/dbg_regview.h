// The register views of the debuggers: the integer registers of the current
// mode, of a named mode or of every mode with the PSR decoded, and the
// floating-point registers as values and in the forms the target stores.
// Each view is built as text; the front end prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbg/dbg_core.h"

namespace zel::dbg {

// The `registers` view: no argument for the current mode, a mode name
// ("SVC26", case ignored) for the registers that mode banks, or "all".
// -3 for any other argument or a 32-bit mode on a 26-bit processor; 32 when
// the target will not give the registers.
int registers_view(DebugCore& core, std::string_view argument, std::string& out);

// Words of the floating-point cache as the target reports them: for f0-f7 a
// precision code (0 single, 1 double, 2 extended, 3 packed decimal, 4
// internal) and three data words, then the FPSR and the FPCR.
constexpr int kFpWords = 8 * 4 + 2;

// The `fpregisters` view of those words; `full` adds the stored forms.
void fp_registers_text(const uint32_t words[kFpWords], bool full, bool has_fpcr, std::string& out);

// The same registers one to a row, for a two-column view: name and value
// (as the view above shows it, or with `stored` the stored form), then the
// FPSR (and with `stored` the FPCR).
void fp_register_rows(const uint32_t words[kFpWords], bool stored, bool has_fpcr,
                      std::vector<std::pair<std::string, std::string>>& rows);

// "%izoux_izoux": the FPSR's cumulative (bits 16-20) and trap-enable (bits
// 0-4) flags, upper case when set.
std::string fpsr_text(uint32_t fpsr);

// The view of the target's registers with $fr_full deciding the stored
// forms; 26 when the target has no floating point.
int fp_registers_view(DebugCore& core, std::string& out);

// `coproc`: reads a description, hands it to the target (21 when the
// target rejects it) and keeps it.
int coproc_describe(DebugCore& core, std::string_view text);

// `cregisters`: every readable register of a described coprocessor as
// "c<n> = <items>" lines; -22 when it is not described, 25 when a register
// cannot be read.
int coproc_registers_view(DebugCore& core, uint32_t cpnum, std::string& out);

// The number of words of a writable register: -22 for a coprocessor not
// described, -23 for a register above the largest or not described, 23 for
// one that is not writable.
int coproc_writable_words(DebugCore& core, uint32_t cpnum, uint32_t reg, uint32_t& words);

// `cwrite`: writes a register's words (24 when the target refuses).
int coproc_write(DebugCore& core, uint32_t cpnum, uint32_t reg, const uint32_t* values);

}  // namespace zel::dbg
