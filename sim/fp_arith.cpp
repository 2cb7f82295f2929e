// Floating-point arithmetic on the host's extended type with exact rounding
// per precision and mode, and the memory forms of FP values.
//
// Every long double operation runs on the host's x87 unit. Its control word
// holds the rounding mode (precision stays at 64 bits) and its status word
// the exception flags; both are set and read around each operation and the
// control word is put back to round-to-nearest afterwards, so the rest of the
// process never sees a changed mode. Operands pass through volatile storage
// so that the compiler cannot move the arithmetic across the control-word
// and status-word accesses.
#include "sim/fp_arith.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <limits>

#if !(defined(__x86_64__) || defined(__i386__))
#include <cfenv>
#endif

namespace zel {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the host's long double must be the 80-bit extended type");

namespace {

// ---- Host FP environment ----
//
// Changing the control word and clearing the status flags are slow on some
// hosts, so round-to-nearest (the control word's resting state) changes
// nothing and the flags are cleared only when a previous operation left some.

uint32_t flags_of_status(uint32_t status) {
  uint32_t flags = 0;
  if (status & 0x01) flags |= kFpInvalid;
  if (status & 0x04) flags |= kFpDivideByZero;
  if (status & 0x08) flags |= kFpOverflow;
  if (status & 0x10) flags |= kFpUnderflow;
  if (status & 0x20) flags |= kFpInexact;
  return flags;
}

#if defined(__x86_64__) || defined(__i386__)
constexpr uint16_t kX87ControlDefault = 0x037F;  // all exceptions masked, 64-bit precision, nearest
constexpr uint16_t kX87RoundingBits[4] = {0x0000, 0x0800, 0x0400, 0x0C00};  // nearest, up, down, zero

inline void host_set_rounding(uint32_t rounding) {
  uint16_t control = kX87ControlDefault | kX87RoundingBits[rounding & 3];
  asm volatile("fldcw %0" : : "m"(control));
}
inline uint32_t x87_status() {
  uint16_t status;
  asm volatile("fnstsw %0" : "=am"(status));
  return status;
}
// The host library computes parts of some functions with SSE instructions,
// whose flags are in MXCSR (the same six bits): with_library also clears and
// reads those.
inline void host_clear_flags(bool with_library) {
  if (x87_status() & 0x3F) asm volatile("fnclex");
  if (with_library) {
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    if (mxcsr & 0x3F) {
      mxcsr &= ~0x3Fu;
      asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    }
  }
}
inline uint32_t host_flags(bool with_library) {
  uint32_t status = x87_status();
  if (with_library) {
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    status |= mxcsr;
  }
  return flags_of_status(status);
}
#else
inline void host_set_rounding(uint32_t rounding) {
  static const int modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::fesetround(modes[rounding & 3]);
}
inline void host_clear_flags(bool) { std::feclearexcept(FE_ALL_EXCEPT); }
inline uint32_t host_flags(bool) {
  int raised = std::fetestexcept(FE_ALL_EXCEPT);
  uint32_t status = 0;
  if (raised & FE_INVALID) status |= 0x01;
  if (raised & FE_DIVBYZERO) status |= 0x04;
  if (raised & FE_OVERFLOW) status |= 0x08;
  if (raised & FE_UNDERFLOW) status |= 0x10;
  if (raised & FE_INEXACT) status |= 0x20;
  return flags_of_status(status);
}
#endif

// Runs op(a, b) in the rounding mode and adds the flags it raised;
// with_library for operations that call the host's maths library.
template <class Op>
long double compute(uint32_t rounding, uint32_t& flags, Op op, long double a, long double b = 0,
                    bool with_library = false) {
  volatile long double va = a, vb = b;
  if (rounding != kRoundNearest) host_set_rounding(rounding);
  host_clear_flags(with_library);
  volatile long double result = op(va, vb);
  flags |= host_flags(with_library);
  if (rounding != kRoundNearest) host_set_rounding(kRoundNearest);
  return result;
}

// ---- Bit views of the extended type ----

// The register form is FpBits; the host type is reached through memory.
using ExtendedBits = FpBits;
ExtendedBits bits_of(long double value) { return fp_bits(value); }
long double from_bits(ExtendedBits b) { return fp_value(b); }

constexpr uint64_t kQuietBit = uint64_t(1) << 62;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;

long double quieten(long double value) {
  ExtendedBits b = bits_of(value);
  b.mantissa |= kQuietBit | kIntegerBit;
  return from_bits(b);
}

long double default_nan() { return from_bits({kIntegerBit | kQuietBit, 0x7FFF}); }

// Round to odd: a value rounded towards zero whose lost bits are kept as a
// set last bit, so that one later rounding to fewer bits is exact.
long double with_sticky_bit(long double value) {
  ExtendedBits b = bits_of(value);
  b.mantissa |= 1;
  return from_bits(b);
}

// Rounds an extended value once to single or double precision.
long double narrow(long double value, uint32_t precision, uint32_t rounding, uint32_t& flags) {
  volatile long double in = value;
  if (rounding != kRoundNearest) host_set_rounding(rounding);
  host_clear_flags(false);
  long double result;
  if (precision == kFpSingle) {
    volatile float out = in;
    flags |= host_flags(false);
    result = out;
  } else {
    volatile double out = in;
    flags |= host_flags(false);
    result = out;
  }
  if (rounding != kRoundNearest) host_set_rounding(kRoundNearest);
  return result;
}

// Whether an extended value that was rounded to nearest may round wrongly
// when rounded again to single or double: it lies exactly halfway between two
// values of that precision, or below its normal range (where fewer bits
// count).
bool needs_single_rounding(long double value, uint32_t precision) {
  ExtendedBits b = bits_of(value);
  uint32_t exponent = b.sign_exponent & 0x7FFF;
  if (precision == kFpSingle) return exponent < 16383 - 126 || (b.mantissa & 0xFFFFFFFFFFull) == 0x8000000000ull;
  return exponent < 16383 - 1022 || (b.mantissa & 0x7FF) == 0x400;
}

// A correctly rounded operation (the four rules, remainder, square root,
// conversions): exact in extended precision, else round to odd and narrow.
// with_library: the host library may raise its flags through SSE.
template <class Op>
FpResult exact_op(Op op, long double a, long double b, uint32_t precision, uint32_t rounding, uint32_t flags,
                  bool with_library = false) {
  if (precision == kFpExtended) {
    long double r = compute(rounding, flags, op, a, b, with_library);
    return {r, flags};
  }
  if (rounding == kRoundNearest) {
    // To nearest in extended precision, then to the destination: the same
    // as one rounding unless the first result sits on a halfway point.
    uint32_t first = 0;
    long double r = compute(kRoundNearest, first, op, a, b, with_library);
    if (!(first & kFpInexact) || !needs_single_rounding(r, precision)) {
      flags |= first & ~kFpUnderflow;
      return {narrow(r, precision, rounding, flags), flags};
    }
  }
  uint32_t first = 0;
  long double r = compute(kRoundZero, first, op, a, b, with_library);
  // An exact zero takes its sign from the asked mode (x - x is -0 rounding
  // down), so it is computed again in that mode.
  if (r == 0 && !(first & kFpInexact)) r = compute(rounding, first, op, a, b, with_library);
  flags |= first & (kFpInvalid | kFpDivideByZero);
  if ((first & kFpInexact) && !std::isnan(r) && !std::isinf(r)) r = with_sticky_bit(r);
  return {narrow(r, precision, rounding, flags), flags};
}

// A transcendental function: computed to nearest in extended precision by
// the host library, then rounded to the destination (not correctly rounded).
template <class Op>
FpResult approx_op(Op op, long double a, long double b, uint32_t precision, uint32_t rounding, uint32_t flags) {
  long double r = compute(kRoundNearest, flags, op, a, b, true);
  if (precision == kFpExtended) return {r, flags};
  return {narrow(r, precision, rounding, flags), flags};
}

// Signalling NaN operands raise invalid and take part as quiet NaNs.
void quieten_operand(long double& value, uint32_t& flags) {
  if (fp_is_signalling(value)) {
    flags |= kFpInvalid;
    value = quieten(value);
  }
}

// ---- The fast path: round to nearest with operands of the destination's
// precision well inside its range, computed in that precision by the host's
// SSE unit (correctly rounded by IEEE rules) with exactness found from the
// error of the operation rather than from the status flags, which are slow
// to read. Anything else (other modes, extended operands, operands near the
// ends of the range, division by zero, NaNs) takes the general path. ----

template <class T>
struct FastLimits;
// Each holds the range, the mantissa bits below the type's precision, the
// splitting constant of exact products, and conversions between the type's
// bits and (sign, unbiased exponent, 64-bit mantissa with its integer bit),
// normal numbers and zeros only.
template <>
struct FastLimits<double> {
  static constexpr uint32_t kSpan = 500;  // exponents within +-500: no overflow or underflow below
  static constexpr uint64_t kLowBits = 0x7FF;
  static constexpr double kSplit = 134217729.0;  // 2^27 + 1
  static double from_parts(uint32_t negative, int exponent, uint64_t mantissa) {
    uint64_t bits = uint64_t(negative) << 63 | uint64_t(exponent + 1023) << 52 | (mantissa >> 11 & ((1ull << 52) - 1));
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  static bool to_parts(double value, int& exponent, uint64_t& mantissa) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint32_t biased = uint32_t(bits >> 52) & 0x7FF;
    exponent = int(biased) - 1023;
    mantissa = biased ? 1ull << 63 | (bits & ((1ull << 52) - 1)) << 11 : 0;
    return bits >> 63;
  }
};
template <>
struct FastLimits<float> {
  static constexpr uint32_t kSpan = 60;
  static constexpr uint64_t kLowBits = 0xFFFFFFFFFFull;
  static constexpr float kSplit = 4097.0f;  // 2^12 + 1
  static float from_parts(uint32_t negative, int exponent, uint64_t mantissa) {
    uint32_t bits = negative << 31 | uint32_t(exponent + 127) << 23 | uint32_t(mantissa >> 40 & 0x7FFFFF);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  static bool to_parts(float value, int& exponent, uint64_t& mantissa) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    uint32_t biased = (bits >> 23) & 0xFF;
    exponent = int(biased) - 127;
    mantissa = biased ? 1ull << 63 | uint64_t(bits & 0x7FFFFF) << 40 : 0;
    return bits >> 31;
  }
};

// The operand as a T when it is exactly one and inside the fast range (or a zero).
template <class T>
bool fast_operand(FpBits b, T& out) {
  uint32_t exponent = b.sign_exponent & 0x7FFF;
  if (exponent == 0 && b.mantissa == 0) {
    out = (b.sign_exponent >> 15) ? -T(0) : T(0);
    return true;
  }
  if (exponent < 16383 - FastLimits<T>::kSpan || exponent > 16383 + FastLimits<T>::kSpan) return false;
  if (!(b.mantissa >> 63) || (b.mantissa & FastLimits<T>::kLowBits)) return false;
  out = FastLimits<T>::from_parts(b.sign_exponent >> 15, int(exponent) - 16383, b.mantissa);
  return true;
}

// A normal or zero T as an extended value, built from its bits.
template <class T>
FpBits fast_result(T value) {
  int exponent;
  uint64_t mantissa;
  bool negative = FastLimits<T>::to_parts(value, exponent, mantissa);
  if (!mantissa) return {0, uint16_t(negative << 15)};
  return {mantissa, uint16_t(negative << 15 | (exponent + 16383))};
}

// A fused multiply-add where the host has one (exact: one rounding of
// x * y + z), checked once at start-up.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma"))) double host_fma(double x, double y, double z) { return __builtin_fma(x, y, z); }
__attribute__((target("fma"))) float host_fma(float x, float y, float z) { return __builtin_fmaf(x, y, z); }
const bool kHostHasFma = __builtin_cpu_supports("fma");
#else
double host_fma(double x, double y, double z) { return std::fma(x, y, z); }
float host_fma(float x, float y, float z) { return std::fma(x, y, z); }
constexpr bool kHostHasFma = false;
#endif
// Process-wide, as the host's ability is; tests turn it off to check the
// other way.
bool use_fma = kHostHasFma;

// The rounding error of x * y, zero exactly when the product is exact: by a
// fused multiply-add, else by Dekker's exact product.
template <class T>
T product_error(T x, T y, T p) {
  if (use_fma) return host_fma(x, y, -p);
  T cx = FastLimits<T>::kSplit * x, cy = FastLimits<T>::kSplit * y;
  T xh = cx - (cx - x), xl = x - xh;
  T yh = cy - (cy - y), yl = y - yh;
  return ((xh * yh - p) + xh * yl + xl * yh) + xl * yl;
}

template <class T>
bool fast_dyadic(uint32_t op, FpBits fn, FpBits fm, FpBits& out, uint32_t& flags) {
  T x, y;
  if (!fast_operand(fn, x) || !fast_operand(fm, y)) return false;
  if (op == kFpRsf || op == kFpRdf || op == kFpFrd) std::swap(x, y);
  T r;
  bool exact;
  switch (op) {
    case kFpAdf:
    case kFpSuf:
    case kFpRsf: {
      if (op != kFpAdf) y = -y;
      r = x + y;
      T yv = r - x;  // the error of the sum (Knuth's two-sum) is zero exactly when it is exact
      exact = (x - (r - yv)) + (y - yv) == 0;
      break;
    }
    case kFpMuf:
    case kFpFml:
      r = x * y;
      exact = product_error(x, y, r) == 0;
      break;
    default:  // DVF, RDF, FDV, FRD
      if (y == 0) return false;
      r = x / y;
      // Exact when q * y gives x back exactly.
      T high = r * y;
      exact = x - high == product_error(r, y, high);
      break;
  }
  out = fast_result(r);
  flags = exact ? 0u : uint32_t(kFpInexact);
  return true;
}

}  // namespace

FpBits fp_bits(long double value) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &value, sizeof raw);
  FpBits b;
  std::memcpy(&b.mantissa, raw, 8);
  std::memcpy(&b.sign_exponent, raw + 8, 2);
  return b;
}

long double fp_value(FpBits b) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &b.mantissa, 8);
  std::memcpy(raw + 8, &b.sign_exponent, 2);
  long double value;
  std::memcpy(&value, raw, sizeof raw);
  return value;
}

bool fp_use_fused_multiply_add(bool use) {
  bool before = use_fma;
  use_fma = use && kHostHasFma;
  return before;
}

bool fp_dyadic_fast(uint32_t op, FpBits fn, FpBits fm, uint32_t precision, FpBits& out, uint32_t& flags) {
  if (op > kFpFrd || op == kFpPow || op == kFpRpw || op == kFpRmf) return false;
  if (op >= kFpFml) precision = kFpSingle;
  if (precision == kFpDouble) return fast_dyadic<double>(op, fn, fm, out, flags);
  return precision == kFpSingle && fast_dyadic<float>(op, fn, fm, out, flags);
}

bool fp_move_fast(uint32_t op, FpBits fm, uint32_t precision, FpBits& out) {
  if (op != kFpMvf && op != kFpNrm && op != kFpMnf && op != kFpAbs) return false;
  double d;
  float f;
  if (precision == kFpExtended || !(precision == kFpDouble ? fast_operand(fm, d) : fast_operand(fm, f))) return false;
  out = fm;
  if (op == kFpMnf) out.sign_exponent ^= 0x8000;
  if (op == kFpAbs) out.sign_exponent &= 0x7FFF;
  return true;
}

bool fp_is_nan(long double value) {
  ExtendedBits b = bits_of(value);
  return (b.sign_exponent & 0x7FFF) == 0x7FFF && (b.mantissa << 1) != 0;
}

bool fp_is_signalling(long double value) { return fp_is_nan(value) && !(bits_of(value).mantissa & kQuietBit); }

FpResult fp_round(long double value, uint32_t precision, uint32_t rounding) {
  uint32_t flags = 0;
  quieten_operand(value, flags);
  if (precision == kFpExtended) return {value, flags};
  return {narrow(value, precision, rounding, flags), flags};
}

FpResult fp_dyadic(uint32_t op, long double fn, long double fm, uint32_t precision, uint32_t rounding) {
  if (op == kFpFml || op == kFpFdv || op == kFpFrd) precision = kFpSingle;
  // The fast path takes no NaNs, so it comes before their handling.
  if (rounding == kRoundNearest) {
    FpBits fast;
    uint32_t fast_flags;
    if (fp_dyadic_fast(op, fp_bits(fn), fp_bits(fm), precision, fast, fast_flags)) return {fp_value(fast), fast_flags};
  }
  uint32_t flags = 0;
  quieten_operand(fn, flags);
  quieten_operand(fm, flags);
  using LD = long double;
  switch (op) {
    case kFpAdf: return exact_op([](LD a, LD b) { return a + b; }, fn, fm, precision, rounding, flags);
    case kFpMuf:
    case kFpFml: return exact_op([](LD a, LD b) { return a * b; }, fn, fm, precision, rounding, flags);
    case kFpSuf: return exact_op([](LD a, LD b) { return a - b; }, fn, fm, precision, rounding, flags);
    case kFpRsf: return exact_op([](LD a, LD b) { return b - a; }, fn, fm, precision, rounding, flags);
    case kFpDvf:
    case kFpFdv: return exact_op([](LD a, LD b) { return a / b; }, fn, fm, precision, rounding, flags);
    case kFpRdf:
    case kFpFrd: return exact_op([](LD a, LD b) { return b / a; }, fn, fm, precision, rounding, flags);
    case kFpRmf:
      return exact_op([](LD a, LD b) { return std::remainder(a, b); }, fn, fm, precision, rounding, flags, true);
    case kFpPow: return approx_op([](LD a, LD b) { return std::pow(a, b); }, fn, fm, precision, rounding, flags);
    case kFpRpw: return approx_op([](LD a, LD b) { return std::pow(b, a); }, fn, fm, precision, rounding, flags);
    case kFpPol:
      return approx_op([](LD a, LD b) { return std::atan2(a, b); }, fn, fm, precision, rounding, flags);
    default: return {default_nan(), flags | kFpInvalid};
  }
}

FpResult fp_monadic(uint32_t op, long double fm, uint32_t precision, uint32_t rounding) {
  uint32_t flags = 0;
  quieten_operand(fm, flags);
  using LD = long double;
  FpBits moved;
  if (fp_move_fast(op, fp_bits(fm), precision, moved)) return {fp_value(moved), flags};
  switch (op) {
    case kFpMvf:
    case kFpNrm: return exact_op([](LD a, LD) { return a; }, fm, 0, precision, rounding, flags);
    case kFpMnf: return exact_op([](LD a, LD) { return -a; }, fm, 0, precision, rounding, flags);
    case kFpAbs: return exact_op([](LD a, LD) { return std::fabs(a); }, fm, 0, precision, rounding, flags);
    case kFpRnd:
    case kFpUrd: {
      // The integral value in the instruction's own mode, then its precision.
      long double integral = compute(rounding, flags, [](LD a, LD) { return std::rint(a); }, fm);
      if (precision == kFpExtended) return {integral, flags};
      return {narrow(integral, precision, rounding, flags), flags};
    }
    case kFpSqt:
      return exact_op([](LD a, LD) { return std::sqrt(a); }, fm, 0, precision, rounding, flags, true);
    case kFpLog: return approx_op([](LD a, LD) { return std::log10(a); }, fm, 0, precision, rounding, flags);
    case kFpLgn: return approx_op([](LD a, LD) { return std::log(a); }, fm, 0, precision, rounding, flags);
    case kFpExp: return approx_op([](LD a, LD) { return std::exp(a); }, fm, 0, precision, rounding, flags);
    case kFpSin: return approx_op([](LD a, LD) { return std::sin(a); }, fm, 0, precision, rounding, flags);
    case kFpCos: return approx_op([](LD a, LD) { return std::cos(a); }, fm, 0, precision, rounding, flags);
    case kFpTan: return approx_op([](LD a, LD) { return std::tan(a); }, fm, 0, precision, rounding, flags);
    case kFpAsn: return approx_op([](LD a, LD) { return std::asin(a); }, fm, 0, precision, rounding, flags);
    case kFpAcs: return approx_op([](LD a, LD) { return std::acos(a); }, fm, 0, precision, rounding, flags);
    case kFpAtn: return approx_op([](LD a, LD) { return std::atan(a); }, fm, 0, precision, rounding, flags);
    default: return {default_nan(), flags | kFpInvalid};
  }
}

FpResult fp_from_int(int32_t value, uint32_t precision, uint32_t rounding) {
  // Every 32-bit integer is a double; a single holds those below 2^24.
  if (precision != kFpSingle || (value < (1 << 24) && value > -(1 << 24))) return {(long double)value, 0};
  return exact_op([](long double a, long double) { return a; }, (long double)value, 0, precision, rounding, 0);
}

FpFixResult fp_to_int(long double value, uint32_t rounding) {
  if (fp_is_nan(value)) return {0x80000000u, kFpInvalid};
  uint32_t flags = 0;
  long double integral = compute(rounding, flags, [](long double a, long double) { return std::rint(a); }, value);
  if (integral >= -2147483648.0L && integral <= 2147483647.0L)
    return {uint32_t(int32_t(int64_t(integral))), flags & kFpInexact};
  // Out of range, or an encoding the host calls invalid (an unnormal).
  return {integral > 0 ? 0x7FFFFFFFu : 0x80000000u, kFpInvalid};
}

FpCompareResult fp_compare(long double fn, long double fm, bool signal_unordered) {
  if (fp_is_nan(fn) || fp_is_nan(fm)) {
    bool invalid = signal_unordered || fp_is_signalling(fn) || fp_is_signalling(fm);
    return {0x30000000u, invalid ? kFpInvalid : 0u};
  }
  if (fn < fm) return {0x80000000u, 0};
  if (fn == fm) return {0x60000000u, 0};
  return {0x20000000u, 0};
}

// ---- Memory forms ----

long double fp_from_single(uint32_t word) {
  if ((word & 0x7F800000u) == 0x7F800000u && (word & 0x7FFFFF)) {
    // NaN: moved bit for bit so that a signalling NaN stays one.
    uint16_t se = uint16_t((word >> 31) << 15 | 0x7FFF);
    return from_bits({kIntegerBit | uint64_t(word & 0x7FFFFF) << 40, se});
  }
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

long double fp_from_double(uint32_t high, uint32_t low) {
  uint64_t bits = uint64_t(high) << 32 | low;
  uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  if (((bits >> 52) & 0x7FF) == 0x7FF && fraction) {
    uint16_t se = uint16_t((bits >> 63) << 15 | 0x7FFF);
    return from_bits({kIntegerBit | fraction << 11, se});
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

long double fp_from_extended(const uint32_t words[3]) {
  uint16_t se = uint16_t((words[0] >> 31) << 15 | (words[0] & 0x7FFF));
  return from_bits({uint64_t(words[1]) << 32 | words[2], se});
}

void fp_to_extended(long double value, uint32_t words[3]) {
  ExtendedBits b = bits_of(value);
  words[0] = uint32_t(b.sign_exponent >> 15) << 31 | (b.sign_exponent & 0x7FFF);
  words[1] = uint32_t(b.mantissa >> 32);
  words[2] = uint32_t(b.mantissa);
}

uint32_t fp_to_single(long double value, uint32_t& flags) {
  if (fp_is_nan(value)) {
    ExtendedBits b = bits_of(value);
    uint32_t fraction = uint32_t((b.mantissa >> 40) & 0x7FFFFF);
    if (!fraction) fraction = 1;  // a payload below single precision still names a NaN
    return uint32_t(b.sign_exponent >> 15) << 31 | 0x7F800000u | fraction;
  }
  float f = float(narrow(value, kFpSingle, kRoundNearest, flags));
  uint32_t word;
  std::memcpy(&word, &f, 4);
  return word;
}

void fp_to_double(long double value, uint32_t& high, uint32_t& low, uint32_t& flags) {
  uint64_t bits;
  if (fp_is_nan(value)) {
    ExtendedBits b = bits_of(value);
    uint64_t fraction = (b.mantissa >> 11) & ((uint64_t(1) << 52) - 1);
    if (!fraction) fraction = 1;
    bits = uint64_t(b.sign_exponent >> 15) << 63 | uint64_t(0x7FF) << 52 | fraction;
  } else {
    double d = double(narrow(value, kFpDouble, kRoundNearest, flags));
    std::memcpy(&bits, &d, 8);
  }
  high = uint32_t(bits >> 32);
  low = uint32_t(bits);
}

namespace {

constexpr uint32_t kPackedSpecialExponent = 0xFFFF;
constexpr int kPackedDigits = 19;

// Mantissa digit i (0 = before the point) of a packed value.
uint32_t packed_digit(const uint32_t words[3], int i) {
  if (i < 3) return (words[0] >> (8 - 4 * i)) & 15;
  if (i < 11) return (words[1] >> (28 - 4 * (i - 3))) & 15;
  return (words[2] >> (28 - 4 * (i - 11))) & 15;
}

void set_packed_digit(uint32_t words[3], int i, uint32_t digit) {
  if (i < 3)
    words[0] |= digit << (8 - 4 * i);
  else if (i < 11)
    words[1] |= digit << (28 - 4 * (i - 3));
  else
    words[2] |= digit << (28 - 4 * (i - 11));
}

}  // namespace

FpResult fp_from_packed(const uint32_t words[3]) {
  bool negative = words[0] >> 31;
  uint32_t exponent_field = (words[0] >> 12) & 0xFFFF;
  bool digits_zero = (words[0] & 0xFFF) == 0 && words[1] == 0 && words[2] == 0;
  if (exponent_field == kPackedSpecialExponent) {
    long double special = digits_zero ? std::numeric_limits<long double>::infinity() : default_nan();
    return {negative ? -special : special, 0};
  }
  char text[48];
  int n = 0;
  text[n++] = negative ? '-' : '+';
  for (int i = 0; i < kPackedDigits; ++i) {
    uint32_t d = packed_digit(words, i);
    if (d > 9) return {default_nan(), kFpInvalid};
    text[n++] = char('0' + d);
    if (i == 0) text[n++] = '.';
  }
  text[n++] = 'e';
  text[n++] = (words[0] >> 30) & 1 ? '-' : '+';
  for (int i = 3; i >= 0; --i) {
    uint32_t d = (exponent_field >> (4 * i)) & 15;
    if (d > 9) return {default_nan(), kFpInvalid};
    text[n++] = char('0' + d);
  }
  text[n] = 0;
  return {std::strtold(text, nullptr), 0};
}

void fp_to_packed(long double value, uint32_t words[3], uint32_t& flags) {
  words[0] = words[1] = words[2] = 0;
  if (std::signbit(value)) words[0] |= 0x80000000u;
  if (fp_is_nan(value) || std::isinf(value)) {
    words[0] |= kPackedSpecialExponent << 12;
    if (fp_is_nan(value)) words[2] = 1;
    return;
  }
  if (value == 0) return;
  long double magnitude = std::fabs(value);
  char text[64];
  std::snprintf(text, sizeof text, "%.18Le", magnitude);  // d.ddd...de+x
  if (std::strtold(text, nullptr) != magnitude) flags |= kFpInexact;
  int digit = 0;
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') set_packed_digit(words, digit++, uint32_t(*p - '0'));
  if (*p != 'e') return;
  int exponent = std::atoi(p + 1);
  if (exponent < 0) {
    words[0] |= 0x40000000u;
    exponent = -exponent;
  }
  uint32_t bcd = 0;
  for (int i = 0; i < 4; ++i, exponent /= 10) bcd |= uint32_t(exponent % 10) << (4 * i);
  words[0] |= bcd << 12;
}

}  // namespace zel
