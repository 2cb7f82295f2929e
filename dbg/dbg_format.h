// User-supplied print formats, checked before use. A format is parsed into
// literal text and conversions; only flags, a bounded width and precision,
// the length letters l and h (ignored: every target integer is 32 bits) and
// the conversions d i u x X o c s e E f g G and %% are accepted. Each
// conversion is then applied with an argument of the type it names, so a
// format can never read an argument that is not there or write through %n.
//
// The format words of `print/` and `$format` (HEX, ASCII, STRING, PSR) and
// the PSR and vector-catch formatters live here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbg/dbg_types.h"

namespace zel::dbg {

struct FormatPiece {
  std::string literal;     // text copied as it is (conversion == 0)
  char conversion = 0;     // d i u x X o c s e E f g G
  std::string format;        // the checked "%<flags><width>.<prec>" part
};

struct UserFormat {
  bool psr = false;        // the PSR format word
  std::vector<FormatPiece> pieces;
  int conversions() const;
};

constexpr int kMaxFormatWidth = 128;

// Parses a printf-like text; false when it holds anything outside the
// accepted set.
bool parse_user_format(std::string_view text, UserFormat& out);

enum class FormatSource { Print, Variable };

// Resolves the argument of print/ or an assignment of $format: a format word
// (leading part, case ignored), a text containing '%', or a single letter
// standing for that conversion. Returns 0 and the canonical text, or -3
// (print) / -11 ($format, a text of two or more characters that is none of
// these) when it is not a format, and -3 for a '%' text that fails the check.
int resolve_format(std::string_view text, FormatSource source, std::string& canonical);

// Appends one conversion of an integer, double or text argument.
void format_integer(std::string& out, const FormatPiece& piece, uint32_t value, bool is_signed);
void format_double(std::string& out, const FormatPiece& piece, double value);
void format_text(std::string& out, const FormatPiece& piece, const std::string& text);

// PSR text: "%NZCVIF_<mode>" with lower case for clear bits.
std::string psr_text(uint32_t psr);
int parse_psr_text(std::string_view text, uint32_t& psr);
// Mode names: "User26" ... "Undef32"; null for an invalid mode number.
const char* mode_name(uint32_t mode);
// Mode number of a name (case ignored); -1 when none.
int mode_from_name(std::string_view name);

std::string vector_catch_text(uint32_t mask);
int parse_vector_catch_text(std::string_view text, uint32_t& mask);

}  // namespace zel::dbg
