// The option tables of the configurable tools.
#include "toolcfg/tool_tables.h"

#include "support/config_block.h"

namespace zel::toolcfg {
namespace {

// One-letter aliases keep each table row on one line.
constexpr OptionKind V = OptionKind::Value;
constexpr OptionKind F = OptionKind::Flag;

// Settings whose text and keyword are the same.
constexpr Setting s(uint8_t value, const char* text) { return Setting{value, false, text, text}; }
// read_settings and build_block never take a numeric setting's value field. The number lives in
// ToolState::numeric, and the hint serves as both text and keyword.
constexpr Setting numeric(const char* hint) { return Setting{0, true, hint, hint}; }

// Byte 11 holds five flag options on bits 1, 2, 4, 8 and 16. Each lists its set bit first and its
// 0 fallback second, so an unloaded tool's first setting is the non-zero one. In the last two
// rows, the fixed default precedes the numeric setting, so a byte equal to it reads as "default".
const OptionEntry kCompilerOptions[] = {
    {-1, V, 10, "Bytesex", "bytesex", {s(0, "host"), s(1, "little"), s(2, "big")}},
    {-1, F, 11, "Program Counter", "pc", {s(1, "32bit"), s(0, "26bit")}},
    {-1, F, 11, "FP emulation", "fpe", {s(2, "fpe3"), s(0, "fpe2")}},
    {-1, F, 11, "Stack limit check", "stacklimitcheck", {s(4, "off"), s(0, "on")}},
    {-1, F, 11, "Reentrant code", "reentrantcode", {s(8, "yes"), s(0, "no")}},
    {-1, F, 11, "FP register args", "fpregargs", {s(16, "yes"), s(0, "no")}},
    {-1, F, 12, "Unaligned word load/stores", "unalignedwordloadstores", {s(1, "no"), s(0, "yes")}},
    {-1, F, 13, "Old format zsd tables", "oldformatzsdtables", {s(1, "yes"), s(0, "no")}},
    {-1, V, 14, "Max instrs/int literal", "intloadmax", {s(2, "default"), numeric("1<=user_value")}},
    {-1, V, 15, "Max regs per LDM/STM", "ldmmax", {s(16, "default"), numeric("3<=user_value<=16")}},
};

// All assembler options are value options. For width and lines, 255 reads as "default" and any
// other byte as a user number. The CPU row spells out its settings because their text and keyword
// differ.
const OptionEntry kAssemblerOptions[] = {
    {-1, V, 10, "Bytesex", "bytesex", {s(0, "host"), s(1, "little"), s(2, "big")}},
    {-1, V, 11, "Program Counter", "pc", {s(1, "32bit"), s(0, "26bit")}},
    {-1, V, 12, "Stack limit check", "stacklimitcheck", {s(1, "yes"), s(0, "no")}},
    {-1, V, 13, "Width of page", "width", {s(255, "default"), numeric("0<user_value<255")}},
    {-1, V, 14, "Lines", "lines", {s(255, "default"), numeric("0<user_value<255")}},
    {-1, V, 15, "CPU", "cpu", {{6, false, "ZEL6", "zel6"}, {7, false, "ZEL7", "zel7"}, {0x87, false, "ZEL7m", "zel7m"}}},
};

// Shared by both debuggers. Byte 13 has no entry: it only enables byte 12.
const OptionEntry kDebuggerOptions[] = {
    {-1, V, 10, "Bytesex", "bytesex", {s(0, "little"), s(1, "big"), s(2, "dontcare")}},
    {-1, V, 11, "Linespeed", "linespeed", {s(0, "9600"), s(2, "19200"), s(3, "38400")}},
    {13, V, 12, "Default tool option", "defaulttool", {s(0, "zelul"), s(1, "serial")}},
};

// The five linker flags share byte 10, one bit each. Here the 0 setting is listed first, yet
// reading is unaffected, because read_settings tries bits before zeros.
const OptionEntry kLinkerOptions[] = {
    {-1, F, 10, "Match  _sym to sym", "_s-to-s", {s(0, "no"), s(1, "yes")}},
    {-1, F, 10, " sym to _sym", "s-to-_s", {s(0, "no"), s(2, "yes")}},
    {-1, F, 10, " Mod_Sym to Mod.Sym", "m_s-to-m.s", {s(0, "no"), s(4, "yes")}},
    {-1, F, 10, " sym__type to sym", "s__t-to-s", {s(0, "no"), s(8, "yes")}},
    {-1, F, 10, "PC-rel. relocn. => code", "pcrelimpliescode", {s(0, "no"), s(16, "yes")}},
};

// The order is the menu order, and kMenu's tool numbers index into this array. Both debuggers
// point at the same option table.
const ToolEntry kTools[] = {
    {"zelcc", "C Compiler", kToolZelcc, kCompilerOptions},
    {"zelasm", "Assembler", kToolZelasm, kAssemblerOptions},
    {"zelsd", "Symbolic Debugger", kToolZelsd, kDebuggerOptions},
    {"zelwd", "Windowing Debugger", kToolZelwd, kDebuggerOptions},
    {"zellink", "Linker", kToolZellink, kLinkerOptions},
};

// Each text is padded to the same width. Quit carries -1 instead of a tool index.
const MenuEntry kMenu[] = {
    {"zelcc          ZEL C Compiler        ", 0},
    {"zelasm         ZEL Assembler         ", 1},
    {"zelsd          ZEL Symbolic Debugger ", 2},
    {"zelwd          ZEL Windowing Debugger", 3},
    {"zellink        ZEL Linker            ", 4},
    {"Quit           and ask to save       ", -1},
};

}  // namespace

std::span<const ToolEntry> tool_table() { return kTools; }
std::span<const MenuEntry> menu_table() { return kMenu; }

}  // namespace zel::toolcfg
