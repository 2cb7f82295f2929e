// Value records: type items, sizes and sorts, reading and storing.
#include "dbg/dbg_value.h"

#include <cmath>
#include <cstring>

#include "dbg/dbg_fp.h"
#include "support/byte_order.h"

namespace zel::dbg {

// Returns 0 when the table has no data or the 4 bytes at `offset` would run past the item's
// length, so a missing word reads the same as a stored zero. Otherwise it reads in the table's
// byte order.
uint32_t TypeItem::word(uint32_t offset) const {
  if (!data || uint64_t(offset) + 4 > length) return 0;
  return load32(data + offset, big_endian ? ByteOrder::Big : ByteOrder::Little);
}

// Reads a counted name: one length byte n, then n characters. An empty view means the length byte
// or the text would overrun the item; for example, offset 10 with n = 3 needs a length of at least
// 14.
std::string_view TypeItem::name(uint32_t offset) const {
  if (!data || offset >= length) return {};
  uint32_t n = data[offset];
  if (uint64_t(offset) + 1 + n > length) return {};
  return {reinterpret_cast<const char*>(data + offset + 1), n};
}

// Counts as a union only when word 4 is at least 2 and every field visited sits at offset 0. The
// first nonzero offset clears the flag, and the callback then returns false.
bool struct_is_union(const TypeItem& item) {
  bool is_union = item.word(4) >= 2;
  for_each_field(item, [&](const StructField& f) {
    if (f.offset != 0) is_union = false;
    return !is_union;
  });
  return is_union;
}

// A negative base -k locates the item k bytes into the table. The header word holds the code in
// its low 16 bits and the length in its high 16 bits. The length is clipped to what the table
// still holds: size 100, offset 90 and header length 40 give length 10. Fewer than 4 bytes, not
// even a header, counts as failure.
bool type_item(const TypeRef& type, TypeItem& item) {
  int32_t base = type.base();
  if (base >= 0 || !type.table || !type.table->data) return false;
  uint64_t offset = uint64_t(-int64_t(base));
  if (offset + 4 > type.table->size) return false;
  const uint8_t* p = type.table->data + offset;
  uint32_t header = load32(p, type.table->big_endian ? ByteOrder::Big : ByteOrder::Little);
  item.big_endian = type.table->big_endian;
  uint32_t length = header >> 16;
  uint64_t room = type.table->size - offset;
  item.data = p;
  item.code = uint16_t(header & 0xFFFF);
  item.length = uint32_t(length < room ? length : room);
  return item.length >= 4;
}

// Follows named-type items to the type they name, adding the outer pointer depth to the inner
// word. A pointer (depth 1) to a name for int becomes int at depth 1. The guard stops reference
// cycles after 32 steps and returns whatever was reached by then.
TypeRef resolve_type(TypeRef type) {
  for (int guard = 0; guard < 32; ++guard) {
    TypeItem item;
    if (!type_item(type, item) || item.code != zsd::kNamedType) return type;
    TypeRef inner{item.word(4), type.table};
    inner.word += type.depth();
    type = inner;
  }
  return type;
}

// Byte sizes of the base codes; any code not listed gives 0, which callers treat as unsized.
static uint32_t base_size(int32_t base) {
  switch (base) {
    case kSignedChar: case kUnsignedChar: return 1;
    case kSignedShort: case kUnsignedShort: return 2;
    case kSignedInt: case kUnsignedInt: case zsd::kFloat: return 4;
    case zsd::kDouble: case kLongDouble: case kSingleComplex: return 8;
    case kDoubleComplex: return 16;
    default: return 0;
  }
}

// Any pointer is 4 bytes. Items the switch does not size, and arrays lacking either flag bit 2 or
// 8, give 0.
uint32_t type_size(TypeRef type) {
  type = resolve_type(type);
  if (type.depth() > 0) return 4;
  if (type.base() >= 0) return base_size(type.base());
  TypeItem item;
  if (!type_item(type, item)) return 0;
  switch (item.code) {
    case zsd::kStruct: return item.word(8);
    case zsd::kArray: {
      uint32_t flags = item.word(8);
      if ((flags & 2) && (flags & 8)) {
        // Bounds are signed words (lower at 16, upper at 20), element size at 4: bounds 1..10 with
        // 4-byte elements give 10 * 4 = 40. Reversed bounds give 0.
        int64_t count = int64_t(int32_t(item.word(20))) - int32_t(item.word(16)) + 1;
        if (count <= 0) return 0;
        uint64_t size = uint64_t(count) * item.word(4);
        // Saturates instead of wrapping when count times element size exceeds 32 bits.
        return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
      }
      return 0;
    }
    case zsd::kSubrange: return item.word(4) & 0xFFFF;
    case zsd::kSet: return item.word(4);
    case zsd::kEnumConsecutive:
    case zsd::kEnumListed: {
      TypeRef value_type{item.word(4), type.table};
      if (value_type.base() < 0) return 4;
      return type_size(value_type);
    }
    default: return 0;
  }
}

// Sort 0 marks a type with no scalar sort (void, function, structures, arrays, sets); value_of and
// store_value reject or copy such types as a whole.
int type_sort(TypeRef type) {
  type = resolve_type(type);
  if (type.depth() > 0) return kSortSigned;
  int32_t base = type.base();
  if (base >= 0) {
    if (base == zsd::kVoid || base == zsd::kFunction) return 0;
    return sort_of_base(base);
  }
  TypeItem item;
  if (!type_item(type, item)) return 0;
  switch (item.code) {
    // A subrange's base code is the high half of word 4; its low half is the size used by
    // type_size.
    case zsd::kSubrange: return sort_of_base(int32_t(item.word(4) >> 16));
    case zsd::kEnumConsecutive:
    case zsd::kEnumListed: {
      TypeRef value_type{item.word(4), type.table};
      return value_type.base() < 0 ? kSortSigned : type_sort(value_type);
    }
    default: return 0;
  }
}

bool is_integral_sort(int sort) { return sort == kSortSigned || sort == kSortUnsigned; }

// Target memory is read at location + offset. A debugger variable's bytes are checked in 64 bits
// so the end cannot wrap. Registers and inline values have no bytes.
int read_value_bytes(DebugCore& core, const Value& v, uint32_t offset, void* buffer, uint32_t count) {
  if (v.where == Where::Memory) return core.read_memory(v.location + offset, buffer, count);
  if (v.where == Where::DebuggerMemory && v.var) {
    uint64_t at = uint64_t(v.location) + offset;
    if (at + count > v.var->bytes.size()) return kInternal;
    std::memcpy(buffer, v.var->bytes.data() + at, count);
    return kOk;
  }
  return kTypeError;
}

// Scalar decoding of `size` bytes in the given order.
static void decode_scalar(const uint8_t* b, TypeRef type, int sort, ByteOrder order, Value& out) {
  // Pointers decode as a plain signed word.
  int32_t base = type.depth() > 0 ? kSignedInt : type.base();
  uint32_t size = type_size(type);
  out = Value{};
  out.type = type;
  out.sort = sort;
  if (sort == kSortDouble) {
    // A 4-byte real is a float; anything else is a double read as two words, the first in the
    // lower address.
    if (size == 4) out.re = float_from_word(load32(b, order));
    else out.re = double_from_words(load32(b, order), load32(b + 4, order));
    return;
  }
  if (sort == kSortComplex) {
    if (size == 8) {
      out.re = float_from_word(load32(b, order));
      out.im = float_from_word(load32(b + 4, order));
    } else {
      out.re = double_from_words(load32(b, order), load32(b + 4, order));
      out.im = double_from_words(load32(b + 8, order), load32(b + 12, order));
    }
    return;
  }
  uint32_t w;
  // Base codes below 20 are the signed ones (Value::integer treats 20-29 as unsigned). Byte 0xFF
  // widens to 0xFFFFFFFF for signed char but to 0xFF for unsigned char.
  bool is_signed_base = type.depth() == 0 && base >= 0 && base < 20;
  if (size == 1) w = is_signed_base ? uint32_t(int32_t(int8_t(b[0]))) : b[0];
  else if (size == 2) {
    uint16_t h = load16(b, order);
    w = is_signed_base ? uint32_t(int32_t(int16_t(h))) : h;
  } else {
    w = load32(b, order);
  }
  // Subranges and enumerations of a smaller signed type widen by their sort.
  if (sort == kSortSigned && size == 1 && !is_signed_base && type.depth() == 0 && base < 0) w = uint32_t(int32_t(int8_t(b[0])));
  // A 4-byte or larger integral value is taken whole, with no further widening.
  out.word = w;
}

// Inline values are copied unchanged. Text-typed lvalues yield the variable's text, or empty text
// without a variable. Registers f0-f7 read as doubles. With frame_level above 0, a register saved
// by an outer activation comes from its memory slot when the core reports one, otherwise from the
// live register.
int value_of(DebugCore& core, const Value& v, Value& out) {
  if (v.where == Where::Inline) {
    out = v;
    return kOk;
  }
  if (v.type.base() == kTextType && v.type.depth() == 0) {
    out = Value::string(v.var ? v.var->text : std::string());
    return kOk;
  }
  int sort = type_sort(v.type);
  if (sort == 0) return kCompoundType;
  if (v.where == Where::Register) {
    out = Value{};
    out.type = v.type;
    out.sort = sort;
    out.formatter = v.formatter;
    if (v.location >= kRegF0 && v.location < kRegF0 + 8) {
      out.sort = kSortDouble;
      return core.read_fp_register(v.location - kRegF0, out.re);
    }
    Context frame;
    frame.level = v.frame_level;
    uint32_t slot;
    if (v.frame_level > 0 && core.saved_register_slot(frame, v.location, slot)) return core.read_word(slot, out.word);
    return core.read_register(v.location, out.word);
  }
  uint32_t size = type_size(v.type);
  if (size == 0 || size > 16) return kTypeError;
  uint8_t bytes[16];
  if (int e = read_value_bytes(core, v, 0, bytes, size)) return e;
  // Debugger-held bytes are always little-endian; only target memory uses the target's order.
  ByteOrder order = v.where == Where::Memory ? core.byte_order() : ByteOrder::Little;
  decode_scalar(bytes, resolve_type(v.type), sort, order, out);
  // Restores the unresolved type so named types survive the read.
  out.type = v.type;
  out.formatter = v.formatter;
  return kOk;
}

// Truncates toward zero; NaN fails, and infinities fail the range checks. Both sorts accept -2^31
// .. 2^32-1 as bit patterns: for unsigned, -1.7 becomes 0xFFFFFFFF; for signed, 3e9 becomes
// 0xB2D05E00.
static int double_to_word(double d, int sort, uint32_t& w) {
  double t = std::trunc(d);
  if (std::isnan(t)) return kOverflow;
  if (sort == kSortUnsigned) {
    if (t >= 0 && t <= 4294967295.0) {
      w = uint32_t(t);
      return kOk;
    }
    if (t < 0 && t >= -2147483648.0) {
      w = uint32_t(int32_t(t));
      return kOk;
    }
    return kOverflow;
  }
  if (t >= -2147483648.0 && t <= 2147483647.0) {
    w = uint32_t(int32_t(t));
    return kOk;
  }
  if (t > 0 && t <= 4294967295.0) {
    w = uint32_t(t);
    return kOk;
  }
  return kOverflow;
}

// Text converts only to text. Between integral sorts the word bits are kept, so signed -1 becomes
// unsigned 0xFFFFFFFF.
int convert_to_sort(const Value& v, int sort, Value& out) {
  if (v.sort == kSortText || sort == kSortText) {
    if (v.sort != sort) return kTypeError;
    out = v;
    return kOk;
  }
  Value r;
  r.sort = sort;
  if (sort == kSortSigned || sort == kSortUnsigned) {
    r.type = TypeRef::of(sort == kSortSigned ? kSignedInt : kUnsignedInt);
    if (v.sort == kSortDouble || v.sort == kSortComplex) {
      if (int e = double_to_word(v.re, sort, r.word)) return e;
    } else {
      r.word = v.word;
    }
  } else if (sort == kSortDouble || sort == kSortComplex) {
    r.type = TypeRef::of(sort == kSortDouble ? zsd::kDouble : kDoubleComplex);
    // A signed word is read as int32 before widening, so 0xFFFFFFFF becomes -1.0 instead of
    // 4294967295.0.
    if (v.sort == kSortSigned) r.re = double(int32_t(v.word));
    else if (v.sort == kSortUnsigned) r.re = double(v.word);
    else r.re = v.re, r.im = sort == kSortComplex ? v.im : 0;
    // Real to complex zeroes the imaginary part; complex to real drops it.
    if (sort == kSortComplex && v.sort != kSortComplex) r.im = 0;
  } else {
    return kBadSort;
  }
  out = r;
  return kOk;
}

// Mirrors read_value_bytes: target memory, or bounds-checked variable bytes; anything else cannot
// take bytes.
static int store_bytes(DebugCore& core, const Value& dest, const uint8_t* bytes, uint32_t size) {
  if (dest.where == Where::Memory) return core.write_memory(dest.location, bytes, size);
  if (dest.where == Where::DebuggerMemory && dest.var) {
    uint64_t end = uint64_t(dest.location) + size;
    if (end > dest.var->bytes.size()) return kInternal;
    std::memcpy(dest.var->bytes.data() + dest.location, bytes, size);
    return kOk;
  }
  return kTypeError;
}

// Read-only debugger variables and inline values refuse stores. Structure-to-structure copies go
// byte for byte. Everything else is first reduced to an inline value and then converted to the
// destination's sort.
int store_value(DebugCore& core, const Value& dest, const Value& src_in) {
  if (dest.where == Where::Inline) return kNotLvalue;
  DebugVar* var = dest.where == Where::DebuggerMemory ? dest.var : nullptr;
  if (var && var->read_only) return kNotLvalue;
  bool text_dest = dest.type.base() == kTextType && dest.type.depth() == 0;
  Value src;
  if (src_in.where != Where::Inline) {
    int sort = type_sort(src_in.type);
    if (sort == 0 || text_dest) {
      if (!text_dest && int(sort) == 0) {
        // Structures: only between values of exactly the same type.
        TypeRef a = resolve_type(dest.type), b = resolve_type(src_in.type);
        // Both resolved type words and both tables must match; the same layout from another table
        // is rejected.
        if (a.word != b.word || a.table != b.table) return kTypeError;
        uint32_t size = type_size(a);
        if (size == 0) return kTypeError;
        std::vector<uint8_t> bytes(size);
        if (int e = read_value_bytes(core, src_in, 0, bytes.data(), size)) return e;
        return store_bytes(core, dest, bytes.data(), size);
      }
    }
    if (int e = value_of(core, src_in, src)) return e;
  } else {
    src = src_in;
  }
  if (text_dest) {
    if (src.sort != kSortText) return kTypeError;
    // An assign hook replaces the default store entirely; without one, the text is simply
    // replaced.
    if (var && var->assign) return var->assign(core, *var, src);
    if (var) var->text = src.text;
    return kOk;
  }
  if (src.sort == kSortText) return kInternal;
  int sort = type_sort(dest.type);
  if (sort == 0) return kTypeError;
  Value converted;
  if (int e = convert_to_sort(src, sort, converted)) return e;
  // The hook receives the value already converted, before any register or memory write.
  if (var && var->assign) return var->assign(core, *var, converted);
  if (dest.where == Where::Register) {
    if (dest.location >= kRegF0 && dest.location < kRegF0 + 8)
      return core.write_fp_register(dest.location - kRegF0, converted.re);
    Context frame;
    frame.level = dest.frame_level;
    uint32_t slot;
    if (dest.frame_level > 0 && core.saved_register_slot(frame, dest.location, slot))
      return core.write_word(slot, converted.word);
    return core.write_register(dest.location, converted.word);
  }
  uint32_t size = type_size(dest.type);
  uint8_t bytes[16] = {};
  ByteOrder order = dest.where == Where::Memory ? core.byte_order() : ByteOrder::Little;
  if (sort == kSortDouble || sort == kSortComplex) {
    // Floats and single complex are stored as 4-byte words; other reals take two words, high word
    // first, matching decode_scalar.
    if (sort == kSortDouble && size == 4) {
      store32(bytes, float_to_word(converted.re), order);
    } else if (sort == kSortComplex && size == 8) {
      store32(bytes, float_to_word(converted.re), order);
      store32(bytes + 4, float_to_word(converted.im), order);
    } else {
      uint32_t hi, lo;
      double_to_words(converted.re, hi, lo);
      store32(bytes, hi, order);
      store32(bytes + 4, lo, order);
      if (sort == kSortComplex) {
        double_to_words(converted.im, hi, lo);
        store32(bytes + 8, hi, order);
        store32(bytes + 12, lo, order);
      }
    }
  } else if (size == 1) {
    bytes[0] = uint8_t(converted.word);
  } else if (size == 2) {
    store16(bytes, uint16_t(converted.word), order);
  } else if (size == 4) {
    store32(bytes, converted.word, order);
  } else {
    // Integral destinations must be 1, 2 or 4 bytes; any other size, including 0 from an unsized
    // type, is rejected.
    return kTypeError;
  }
  return store_bytes(core, dest, bytes, size);
}

}  // namespace zel::dbg
