// The value and type printer.
#include "dbg/dbg_print.h"

#include <cstdio>

#include "dbg/dbg_value.h"

namespace zel::dbg {
namespace {

// Limits the recursion of value and type printing. Going deeper gives kInternal instead of
// recursing without bound.
constexpr int kMaxPrintDepth = 16;
// Arrays print this many elements before ", ..." stands for the rest.
constexpr uint32_t kMaxArrayElements = 10;

// Accepts the visible ASCII range and the three control characters that `quote` escapes.
bool printable(unsigned char c) { return (c >= 32 && c <= 126) || c == '\n' || c == '\r' || c == '\t'; }

// Escapes newline, return and tab, which are the only control characters that `printable` lets
// through.
void quote(const std::string& s, std::string& out) {
  out += '"';
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  out += '"';
}

// Reads a zero-ended string of at most `limit` bytes; false when the
// target cannot be read or no zero byte comes within the limit.
bool read_target_string(DebugCore& core, uint32_t address, uint32_t limit, std::string& s) {
  s.clear();
  uint8_t chunk[64];
  while (s.size() < limit) {
    uint32_t n = uint32_t(sizeof chunk);
    // Reads 64 bytes at a time. Bytes after the terminating zero in a chunk are ignored.
    if (core.read_memory(address, chunk, n) != kOk) {
      // Near the end of readable memory: go byte by byte.
      if (core.read_memory(address, chunk, 1) != kOk) return false;
      n = 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (chunk[i] == 0) return true;
      s += char(chunk[i]);
      // Reaching the limit gives false even if the next byte is zero. So a limit of 257 accepts at
      // most 256 characters.
      if (s.size() >= limit) return false;
    }
    address += n;
  }
  return false;
}


// Always "0x" followed by eight lowercase hex digits, e.g. 0x00008000.
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%.8x", unsigned(v));
  return b;
}

// Walks a value recursively and appends to out_. An explicit format applies to every scalar and
// enumeration beneath the value, including array elements and structure fields.
class Printer {
 public:
  Printer(DebugCore& core, const UserFormat* format, std::string& out) : core_(core), format_(format), out_(out) {}

  // Aggregates are chosen by their type item; any other value is fetched with value_of and printed
  // as a scalar. Pointers have depth above 0, so they skip the aggregate cases and reach `pointer`
  // through `scalar`.
  int value(const Value& v, int depth) {
    if (depth > kMaxPrintDepth) return kInternal;
    TypeRef t = resolve_type(v.type);
    if (t.depth() == 0 && t.base() == zsd::kFunction) {
      out_ += "Function";
      return kOk;
    }
    TypeItem item;
    if (t.depth() == 0 && type_item(t, item)) {
      switch (item.code) {
        case zsd::kFunctionType: out_ += "Function"; return kOk;
        case zsd::kArray: return array(v, t, item, depth);
        case zsd::kStruct: return structure(v, t, item, depth);
        case zsd::kSet: {
          char b[64];
          std::snprintf(b, sizeof b, "set: (size %lu, address %lx)", (unsigned long)item.word(4), (unsigned long)v.location);
          out_ += b;
          return kOk;
        }
        case zsd::kEnumConsecutive:
        case zsd::kEnumListed: return enumeration(v, t, item);
        default: break;
      }
    }
    Value s;
    if (int e = value_of(core_, v, s)) return e;
    s.formatter = v.formatter;
    return scalar(s, t);
  }

 private:
  // Applies, in this order: the explicit format, then the value's own formatter, then pointer
  // printing, then the default for the sort. A pointer under an explicit format therefore prints
  // as a number, not a string.
  int scalar(const Value& s, TypeRef t) {
    if (format_) return formatted(s, *format_);
    if (s.formatter) {
      out_ += s.formatter->print(s.word);
      return kOk;
    }
    if (t.depth() > 0) return pointer(s, t);
    switch (s.sort) {
      case kSortSigned: {
        // Signed values follow the core's format setting. An empty setting or "%ld" gives plain
        // decimal, "PSR" gives the PSR formatter, and a setting that does not parse falls back to
        // decimal.
        const std::string& f = core_.format();
        if (f.empty() || f == "%ld") {
          out_ += std::to_string(int32_t(s.word));
          return kOk;
        }
        UserFormat uf;
        if (f == "PSR") {
          out_ += kPsrFormatter.print(s.word);
          return kOk;
        }
        if (!parse_user_format(f, uf)) {
          out_ += std::to_string(int32_t(s.word));
          return kOk;
        }
        return formatted(s, uf);
      }
      case kSortUnsigned: out_ += std::to_string(s.word); return kOk;
      case kSortDouble: append("%g", s.re); return kOk;
      case kSortComplex: {
        char b[96];
        std::snprintf(b, sizeof b, "(%g,%g)", s.re, s.im);
        out_ += b;
        return kOk;
      }
      case kSortText: out_ += s.text; return kOk;
      default: return kBadSort;
    }
  }

  void append(const char* f, double d) {
    char b[64];
    std::snprintf(b, sizeof b, f, d);
    out_ += b;
  }

  // A non-null char pointer prints as a quoted string when it points at 2 to 256 printable
  // characters ended by a zero. Any other pointer prints as its address in hex.
  int pointer(const Value& s, TypeRef t) {
    TypeRef to = resolve_type(t.pointee());
    if (to.depth() == 0 && (to.base() == kSignedChar || to.base() == kUnsignedChar) && s.word != 0) {
      std::string text;
      if (read_target_string(core_, s.word, 257, text) && text.size() >= 2 && text.size() <= 256) {
        bool ok = true;
        for (char c : text) ok = ok && printable(static_cast<unsigned char>(c));
        if (ok) {
          quote(text, out_);
          return kOk;
        }
      }
    }
    out_ += hex8(s.word);
    return kOk;
  }

  // The conversions take the value in turn. For doubles and complexes the first takes re and later
  // ones take im, so for a complex with re 1.5 and im 2, the format "%g,%g" gives "1.5,2".
  int formatted(const Value& s, const UserFormat& f) {
    if (f.psr) {
      out_ += kPsrFormatter.print(s.word);
      return kOk;
    }
    int conversion = 0;
    for (const FormatPiece& piece : f.pieces) {
      if (!piece.conversion) {
        out_ += piece.literal;
        continue;
      }
      if (s.sort == kSortText) {
        format_text(out_, piece, s.text);
      } else if (s.sort == kSortDouble || s.sort == kSortComplex) {
        format_double(out_, piece, conversion == 0 ? s.re : s.im);
      } else if (piece.conversion == 's') {
        // A %s applied to an integer prints the target string the integer points to; 0 prints
        // NULL.
        if (s.word == 0) {
          out_ += "NULL";
        } else {
          std::string text;
          // A string cut off at the limit still prints what was read. Only a failed read that got
          // nothing is an error.
          if (!read_target_string(core_, s.word, kMaxTargetString, text) && text.empty()) return kReadFailed;
          quote(text, out_);
        }
      } else {
        format_integer(out_, piece, s.word, s.sort == kSortSigned);
      }
      ++conversion;
    }
    return kOk;
  }

  // Looks up the value's name. If no entry matches, the value prints as signed decimal.
  int enumeration(const Value& v, TypeRef t, const TypeItem& item) {
    Value s;
    if (int e = value_of(core_, v, s)) return e;
    if (format_) return formatted(s, *format_);
    uint32_t count = item.word(8);
    if (item.code == zsd::kEnumConsecutive) {
      // In the consecutive form, names start at offset 16 and the word at offset 12 is the first
      // value. With a first value of 3, a value of 5 picks the third name.
      int64_t index = int64_t(int32_t(s.word)) - int32_t(item.word(12));
      uint32_t at = 16;
      for (uint32_t i = 0; i < count && at < item.length; ++i) {
        if (int64_t(i) == index) {
          out_ += item.name(at);
          return kOk;
        }
        // Each name is a length byte and its text, padded to whole words. A 5-character name takes
        // 4 * (5 / 4 + 1) = 8 bytes.
        at += 4 * (uint32_t(item.data[at]) / 4 + 1);
      }
    } else {
      uint32_t at = 12;
      for (uint32_t i = 0; i < count && at + 5 <= item.length; ++i) {
        if (item.word(at) == s.word) {
          out_ += item.name(at + 4);
          return kOk;
        }
        // Each listed entry is a value word followed by a length-led name. A 5-character name
        // makes the entry 8 + 4 * (5 / 4) = 12 bytes.
        at += 8 + 4 * (uint32_t(item.data[at + 4]) / 4);
      }
    }
    (void)t;
    out_ += std::to_string(int32_t(s.word));
    return kOk;
  }

  int array(const Value& v, TypeRef t, const TypeItem& item, int depth) {
    uint32_t flags = item.word(8);
    uint32_t element_size = item.word(4);
    TypeRef element{item.word(12), t.table};
    TypeRef element_resolved = resolve_type(element);
    bool chars = element_resolved.depth() == 0 &&
                 (element_resolved.base() == kSignedChar || element_resolved.base() == kUnsignedChar);
    int64_t count = -1;
    int32_t lower = int32_t(item.word(16));
    // The element count is known only when flag bits 1 and 3 are both set. Lower bound 1 with
    // upper bound 10 gives 10.
    if ((flags & 2) && (flags & 8)) count = int64_t(int32_t(item.word(20))) - lower + 1;
    // A char array whose value carries its own length prints those bytes raw. Otherwise, with
    // known bounds and no explicit format, up to 4096 bytes are read and tested for a string.
    if (chars && (v.length || count > 0) && !format_) {
      uint32_t n = v.length ? v.length : uint32_t(count > 4096 ? 4096 : count);
      std::string text(n, '\0');
      if (int e = read_value_bytes(core_, v, 0, text.data(), n)) return e;
      if (v.length) {
        out_ += text;
        return kOk;
      }
      size_t zero = text.find('\0');
      // The array is quoted only when a zero ends a non-empty printable prefix. Otherwise it falls
      // through to the element list below.
      if (zero != std::string::npos && zero >= 1) {
        std::string s = text.substr(0, zero);
        bool ok = true;
        for (char c : s) ok = ok && printable(static_cast<unsigned char>(c));
        if (ok) {
          quote(s, out_);
          return kOk;
        }
      }
    }
    // With unknown bounds or zero-sized elements, only the array's address can be shown.
    if (count <= 0 || element_size == 0) {
      out_ += hex8(v.location);
      return kOk;
    }
    char b[48];
    std::snprintf(b, sizeof b, "array [%d] {", int(count));
    out_ += b;
    for (int64_t i = 0; i < count; ++i) {
      if (i == kMaxArrayElements) {
        out_ += ", ...";
        break;
      }
      if (i) out_ += ", ";
      // Each element is a copy of v, retyped and moved to its offset. Its formatter is dropped so
      // that the array's formatter does not reach the elements.
      Value e = v;
      e.type = element;
      e.formatter = nullptr;
      e.location = v.location + uint32_t(i) * element_size;
      if (int err = value(e, depth + 1)) return err;
    }
    out_ += "}";
    return kOk;
  }

  // for_each_field stops when the callback returns true, which happens after an error or after the
  // first field of a union. A union therefore shows only its first member.
  int structure(const Value& v, TypeRef t, const TypeItem& item, int depth) {
    const bool is_union = struct_is_union(item);
    out_ += is_union ? "union {" : "struct {";
    bool first = true;
    int error = kOk;
    for_each_field(item, [&](const StructField& field) {
      if (!first) out_ += ", ";
      first = false;
      out_ += field.name;
      out_ += " = ";
      Value f;
      f.where = v.where;
      f.var = v.var;
      f.location = v.location + field.offset;
      f.type = TypeRef{field.type, t.table};
      error = value(f, depth + 1);
      return error != kOk || is_union;
    });
    if (error) return error;
    out_ += "}";
    return kOk;
  }

  DebugCore& core_;
  const UserFormat* format_;
  std::string& out_;
};

// Returns null for a base code with no text; type_text turns that into kInternal.
const char* base_type_text(int32_t base) {
  switch (base) {
    case zsd::kVoid: return "void";
    case kSignedChar: return "Signed byte (character)";
    case kSignedShort: return "Signed half-word (short)";
    case kSignedInt: return "Signed integer";
    case kUnsignedChar: return "Unsigned byte (character)";
    case kUnsignedShort: return "Unsigned half-word (short)";
    case kUnsignedInt: return "Unsigned integer";
    case zsd::kFloat: return "Float";
    case zsd::kDouble: return "Double";
    case kSingleComplex: return "Complex";
    case kDoubleComplex: return "Double complex";
    case kTextType: return "String";
    case zsd::kFunction: return "Function";
    default: return nullptr;
  }
}

// Writes "Pointer to " once per level of indirection, then the base type's text or a description
// from the type item.
int type_text(TypeRef type, std::string& out, int depth) {
  if (depth > kMaxPrintDepth) return kInternal;
  for (uint32_t i = 0; i < type.depth(); ++i) out += "Pointer to ";
  if (type.base() >= 0) {
    const char* text = base_type_text(type.base());
    if (!text) return kInternal;
    out += text;
    return kOk;
  }
  TypeItem item;
  if (!type_item(type, item)) return kInternal;
  switch (item.code) {
    case zsd::kNamedType:
      out += "Type ";
      out += item.name(8);
      return kOk;
    case zsd::kStruct: {
      out += struct_is_union(item) ? "Union" : "Structure";
      // A pointer to a structure shows no fields. This also stops a structure that points to
      // itself from expanding again through the pointer.
      if (type.depth() > 0) return kOk;
      out += " {";
      bool first = true;
      int error = kOk;
      for_each_field(item, [&](const StructField& field) {
        out += first ? "" : "; ";
        first = false;
        out += field.name;
        out += ": ";
        error = type_text(TypeRef{field.type, type.table}, out, depth + 1);
        return error != kOk;
      });
      if (error) return error;
      out += "}";
      return kOk;
    }
    case zsd::kArray:
      out += "Array of ";
      return type_text(TypeRef{item.word(12), type.table}, out, depth + 1);
    case zsd::kSubrange: out += "Subrange"; return kOk;
    case zsd::kSet: out += "Set"; return kOk;
    case zsd::kEnumConsecutive:
    case zsd::kEnumListed: out += "Enumeration"; return kOk;
    case zsd::kFunctionType: {
      // Prints the result type, then "()(" and the parameter types, e.g. "Signed integer()(Signed
      // integer, Float)". Parameter entries use the same stride as listed enumerations.
      if (int e = type_text(TypeRef{item.word(4), type.table}, out, depth + 1)) return e;
      out += "()(";
      uint32_t count = item.word(8);
      uint32_t at = 12;
      for (uint32_t i = 0; i < count && at + 5 <= item.length; ++i) {
        if (i) out += ", ";
        if (int e = type_text(TypeRef{item.word(at), type.table}, out, depth + 1)) return e;
        at += 8 + 4 * (uint32_t(item.data[at + 4]) / 4);
      }
      out += ")";
      return kOk;
    }
    default: return kInternal;
  }
}

}  // namespace

int print_value(DebugCore& core, const Value& value, const UserFormat* format, std::string& out) {
  Printer printer(core, format, out);
  return printer.value(value, 0);
}

int print_type(TypeRef type, std::string& out) { return type_text(type, out, 0); }

}  // namespace zel::dbg
