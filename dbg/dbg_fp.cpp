// Bit-level conversions between host doubles and the target's floating-point
// forms.
#include "dbg/dbg_fp.h"

#include <cmath>
#include <cstring>

namespace zel::dbg {

// The high word holds the sign, the exponent and the top of the fraction, so high 0x3FF00000 with
// low 0 gives 1.0. memcpy moves the bit pattern without pointer aliasing.
double double_from_words(uint32_t high, uint32_t low) {
  uint64_t bits = uint64_t(high) << 32 | low;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void double_to_words(double value, uint32_t& high, uint32_t& low) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  high = uint32_t(bits >> 32);
  low = uint32_t(bits);
}

// Widening float to double is exact, so no value is lost.
double float_from_word(uint32_t word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

uint32_t float_to_word(double value) {
  float f = static_cast<float>(value);
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Extended: word 0 sign (bit 31) and 15-bit exponent (bits 0-14), words 1
// and 2 the 64-bit mantissa with its explicit integer bit.
static bool extended_to_double(const uint32_t* w, double& value) {
  bool negative = (w[0] >> 31) != 0;
  int exponent = int(w[0] & 0x7FFF);
  uint64_t mantissa = uint64_t(w[1]) << 32 | w[2];
  // An all-ones exponent means infinity when the mantissa below the explicit integer bit is zero,
  // and NaN otherwise.
  if (exponent == 0x7FFF) {
    value = (mantissa << 1) == 0 ? INFINITY : NAN;
  } else if (mantissa == 0) {
    value = 0.0;
  } else {
    // The mantissa is taken as a 64-bit integer, hence the extra 63. Example: 1.0 has exponent
    // 16383 and mantissa 1<<63, giving ldexp(2^63, -63). Converting the mantissa to double rounds
    // away its low 11 bits.
    int e = exponent - 16383 - 63;
    // Exponents far above the range of double are refused before ldexp, and results that still
    // overflow are caught by the infinity check. Very small values come back as 0 or a denormal
    // and still succeed.
    if (exponent - 16383 > 1024) return false;
    value = std::ldexp(double(mantissa), e);
    if (std::isinf(value)) return false;
  }
  if (negative) value = -value;
  return true;
}

bool fp_stored_to_double(const uint32_t stored[4], double& value) {
  const uint32_t* w = stored + 1;
  // Word 0 is the precision code. Codes 2 and 4 share the extended layout.
  switch (stored[0]) {
    case 0: value = float_from_word(w[0]); return true;
    case 1: value = double_from_words(w[0], w[1]); return true;
    case 2:
    case 4: return extended_to_double(w, value);
    default: return false;  // packed decimal is shown in its stored form only
  }
}

void fp_double_to_extended(double value, uint32_t stored[4]) {
  uint32_t high, low;
  double_to_words(value, high, low);
  uint32_t sign = high & 0x80000000u;
  uint32_t exponent = (high >> 20) & 0x7FF;
  uint64_t fraction = (uint64_t(high & 0xFFFFF) << 32) | low;
  stored[0] = 2;
  // Zero keeps only its sign.
  if (exponent == 0 && fraction == 0) {
    stored[1] = sign, stored[2] = 0, stored[3] = 0;
    return;
  }
  uint32_t ext_exp;
  uint64_t mantissa;
  // Infinity and NaN take the all-ones exponent with no integer bit. extended_to_double reads a
  // zero fraction back as infinity and any other as NaN.
  if (exponent == 0x7FF) {
    ext_exp = 0x7FFF;
    mantissa = (fraction << 11);
  } else if (exponent == 0) {
    // Denormal: normalise into the extended range.
    int shift = 0;
    while (!(fraction & (uint64_t(1) << 52))) fraction <<= 1, ++shift;
    // Example: the smallest denormal, fraction 1, needs shift 52 and gets exponent 15309. The
    // shifted bit 52 becomes the integer bit 63.
    ext_exp = uint32_t(1 - 1023 + 16383 - shift);
    mantissa = fraction << 11;
  } else {
    // Rebiases from 1023 to 16383, so 1.0 gets exponent 16383 and mantissa 1<<63.
    ext_exp = exponent - 1023 + 16383;
    mantissa = (uint64_t(1) << 63) | (fraction << 11);
  }
  stored[1] = sign | ext_exp;
  stored[2] = uint32_t(mantissa >> 32);
  stored[3] = uint32_t(mantissa);
}

}  // namespace zel::dbg
