// Coprocessor register descriptions as `coproc` writes them, checked when
// they are read so that showing a register can never index past its words,
// its bits or its list of value names; the RDI form handed to the target;
// and the text of one register for `cregisters`.
//
// The description language, one or more of:
//   first[:last] size-in-words access-letters(r w d) encoding... extra items...
// with one encoding number after `d` and three otherwise (commas optional),
// and display items "text", w<digit> "format", w<digit>[bit] or
// w<digit>[high:low] followed by "format", 'flag letters' or {"t0","t1",...}.
//
// Nothing here talks to the target; dbg_regview drives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbg/dbg_format.h"
#include "sim/rdi.h"

namespace zel::dbg {

constexpr int kCoprocessors = 16;
constexpr uint32_t kCoproMaxRegister = 31;  // one bit of an RDI_CPread mask each
constexpr uint32_t kCoproMaxWords = 63;     // the RDI description holds the size in bytes

enum CoproAccess : uint8_t { kCoproRead = 1, kCoproWrite = 2, kCoproLdcStc = 4 };

struct CoproItem {
  enum Kind : uint8_t { Text, Word, Field } kind = Text;
  enum Show : uint8_t { Format, Flags, Choice } show = Format;
  uint8_t word = 0;
  uint8_t high = 0, low = 0;  // field bits, high >= low
  bool low_first = false;     // written low:high: flag letters run from bit `low` up
  std::string text;           // Text: printed as it is; Flags: the letters
  UserFormat format;          // Format: at most one integer conversion
  std::vector<std::string> choices;  // Choice: one name per field value
};

// One register range of a description.
struct CoproRange {
  uint32_t lowest = 0, highest = 0;
  uint32_t words = 1;
  uint8_t access = 0;
  std::array<uint8_t, 4> detail{};  // encoding numbers and the extra one, in order
  std::vector<CoproItem> items;
};

struct CoproDescription {
  bool described = false;
  uint32_t largest = 0;  // largest register number
  std::vector<CoproRange> ranges;
  // The range that describes a register; null when none does (later ranges
  // win over earlier ones).
  const CoproRange* range_of(uint32_t reg) const;
  // The entries handed to RDI_DescribeCoPro.
  std::vector<RDI_CoProRegDesc> rdi_entries() const;
};

// Reads "cpnum regdesc..." into a description: -22 for a coprocessor number
// outside 0-15, -23 for a register number above 31, -3 for anything else
// that is not in the language or cannot be shown safely (a word index at or
// above the size, a bit above 31, flag letters of another length than the
// field, a list of names of another length than the field's values).
int parse_coproc_command(std::string_view text, uint32_t& cpnum, CoproDescription& out);

// Reads a coprocessor or register number as `coproc` writes them (decimal,
// 0x hexadecimal, leading-0 octal) from the front of text, which is
// advanced past it and the spaces after it.
bool take_coproc_number(std::string_view& text, uint32_t& value);

// Appends the items of a register (its words as `words`), without the
// "c%d = " lead or the newline.
void coproc_register_text(const CoproRange& range, const uint32_t* words, std::string& out);

}  // namespace zel::dbg
