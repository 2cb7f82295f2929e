// The line-number tables of an image: from a code address to its source
// position (file entry, line, statement, column) and back, and file entries
// by name. Built on the table decoder; every fragment is bounded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dbg/dbg_core.h"

namespace zel::dbg {

// Fills the source position of a context whose scope fields are set; 47
// outside any module, 50 when the module has no line information. The
// statement's address range is returned when asked for.
int source_position(const Section& section, uint32_t address, Context& context, uint32_t* statement_start = nullptr,
                    uint32_t* statement_end = nullptr);

// Start address of a statement: statement > 0 selects the n-th statement of
// the line; 0 with a column the statement covering it; 0 with column 0 the
// first. 43 when no code was compiled for it, 15 for columns in old tables.
int position_address(const Section& section, uint32_t file, uint32_t line, uint32_t statement, uint32_t column,
                     uint32_t& address);

// Every statement the tables record for a file entry's code, in table order,
// in one pass over them: its position and its code [address, address + size).
struct StatementCode {
  uint32_t line = 0, statement = 0, address = 0, size = 0;
};
void for_each_statement(const Section& section, uint32_t file, const std::function<void(const StatementCode&)>& fn);

// A file entry by its recorded name (whole name, case kept) in any module
// of the section: 45 when none has it, 42 when two modules do.
int find_file_entry(const Section& section, std::string_view name, uint32_t& file);

// The recorded name of a file entry.
std::string file_entry_name(const Section& section, uint32_t file);

// True when the address is the first instruction of a statement.
bool is_statement_start(const Section& section, uint32_t address);

}  // namespace zel::dbg
