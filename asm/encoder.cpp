// placeholder
#include "asm/encoder.h"
namespace zel::as {
bool recognise_instruction(AsmContext&, std::string_view, Mnemonic&) { return false; }
void assemble_instruction(AsmContext&, const Mnemonic&, const char*) {}
bool opcode_table_sorted(const char**, const char**) { return true; }
}
