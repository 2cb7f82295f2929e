// The FP arithmetic against the host's IEEE arithmetic: the four rules in
// single and double precision under every rounding mode (results and flags),
// rounding without double rounding, extended precision, compares with NaNs
// and infinities, integer conversions at their limits, exceptions, and the
// memory forms (signalling NaNs kept, packed decimal).
#include "sim/fp_arith.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace zel {
namespace {

// kModes, kHostModes and kModeNames are parallel tables: one index m names the same rounding for
// the simulator, the host and the trace.
constexpr uint32_t kModes[4] = {kRoundNearest, kRoundPlusInf, kRoundMinusInf, kRoundZero};
constexpr int kHostModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
constexpr const char* kModeNames[4] = {"nearest", "+inf", "-inf", "zero"};

// Maps the host's raised exceptions onto the simulator's flag bits, so one EXPECT_EQ can compare
// both flag sets.
uint32_t host_flags_now() {
  int raised = std::fetestexcept(FE_ALL_EXCEPT);
  uint32_t flags = 0;
  if (raised & FE_INVALID) flags |= kFpInvalid;
  if (raised & FE_DIVBYZERO) flags |= kFpDivideByZero;
  if (raised & FE_OVERFLOW) flags |= kFpOverflow;
  if (raised & FE_UNDERFLOW) flags |= kFpUnderflow;
  if (raised & FE_INEXACT) flags |= kFpInexact;
  return flags;
}

// The host's SSE arithmetic in type T (float or double) as the reference.
template <class T>
T host_op(uint32_t op, T a, T b, int mode, uint32_t& flags) {
  // volatile keeps the compiler from folding the operation at compile time or moving it outside
  // the rounding mode set just below.
  volatile T va = a, vb = b;
  std::fesetround(mode);
  // Flags are cleared after the mode is set and read right after the operation, so they belong to
  // this one operation alone.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile T r;
  switch (op) {
    case kFpAdf: r = va + vb; break;
    case kFpSuf: r = va - vb; break;
    case kFpRsf: r = vb - va; break;
    case kFpMuf: r = va * vb; break;
    case kFpDvf: r = va / vb; break;
    // The default case is the remaining rule in kRules, kFpRdf, which divides b by a.
    default: r = vb / va; break;
  }
  flags = host_flags_now();
  // Rounding goes back to nearest so that the test's own host arithmetic is not done in the mode
  // that was under test.
  std::fesetround(FE_TONEAREST);
  return r;
}

// A NaN matches any NaN. Otherwise b must round to exactly the bits of a, which tells -0 from +0,
// and must already be exact in T. A simulator result that is left with more precision than T
// therefore fails.
template <class T>
bool same_value(T a, long double b) {
  T bt = T(b);
  if (std::isnan(a)) return std::isnan(bt);
  return std::memcmp(&a, &bt, sizeof(T)) == 0 && (long double)bt == b;
}

// Operand pairs that reach every rounding decision: ties, just above and
// below halfway, cancellation, overflow, gradual underflow, zeros, infinities.
const double kPairs[][2] = {
    {1.0, 3.0},
    {2.0, 3.0},
    {-1.0, 3.0},
    {1.0, 1e-30},
    {0.1, 0.2},
    {1.0000001, 0.9999999},
    {1e300, 1e10},
    {-1e-300, 1e-20},
    {1e-310, 3.0},
    {2.2250738585072014e-308, 0.5},
    {1.7976931348623157e308, 2.0},
    {0.0, -0.0},
    {-0.0, -0.0},
    {INFINITY, 2.0},
    {123456789.0, 987654321.0},
    {16777217.0, 3.0},
};
// These are the six rules that host_op can reproduce.
const uint32_t kRules[] = {kFpAdf, kFpSuf, kFpRsf, kFpMuf, kFpDvf, kFpRdf};

TEST(FpArith, FourRulesMatchTheHostInSingleAndDouble) {
  for (const auto& pair : kPairs)
    for (uint32_t op : kRules)
      for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(testing::Message() << pair[0] << " op" << op << " " << pair[1] << " " << kModeNames[m]);
        uint32_t want_flags;
        double d = host_op<double>(op, pair[0], pair[1], kHostModes[m], want_flags);
        // Operands widen to long double, and the destination precision and rounding mode choose
        // how the result is rounded.
        FpResult r = fp_dyadic(op, pair[0], pair[1], kFpDouble, kModes[m]);
        EXPECT_TRUE(same_value(d, r.value)) << double(r.value) << " want " << d;
        EXPECT_EQ(r.flags, want_flags) << "double";
        // Both sides start from the same operands rounded to float, so only the single-precision
        // operation is compared.
        float fa = float(pair[0]), fb = float(pair[1]);
        float f = host_op<float>(op, fa, fb, kHostModes[m], want_flags);
        r = fp_dyadic(op, fa, fb, kFpSingle, kModes[m]);
        EXPECT_TRUE(same_value(f, r.value)) << double(r.value) << " want " << f;
        EXPECT_EQ(r.flags, want_flags) << "single";
      }
}

// Random operands (short and full mantissas, exponents across the whole
// range, so both the fast path and the general one are taken).
TEST(FpArith, FourRulesMatchTheHostOnRandomOperands) {
  // A fixed seed makes every run draw the same operands, so a failure can be reproduced.
  std::mt19937_64 random(12345);
  auto operand = [&](int span) {
    uint64_t mantissa = random();
    // Clearing a random 0-49 low bits leaves short mantissas, whose sums and products are often
    // exact.
    if (random() & 1) mantissa &= ~((uint64_t(1) << (random() % 50)) - 1);  // short mantissas: exact results
    // 4503599627370496 is 2^52, and mantissa >> 12 keeps 52 bits, so m lies in [1, 2).
    double m = 1.0 + double(mantissa >> 12) / 4503599627370496.0;
    // The exponent is drawn from -span to +span. Span 1100 reaches double overflow and subnormals,
    // while span 40 stays well inside the normal range.
    double v = std::ldexp(m, int(random() % (2 * span + 1)) - span);
    return random() & 1 ? -v : v;
  };
  for (int i = 0; i < 3000; ++i) {
    // Half the operands find inexact products without the fused multiply-add.
    fp_use_fused_multiply_add(i % 2 == 0);
    // Wide exponents are used on one iteration in three (when i % 3 is 0).
    double a = operand(i % 3 ? 40 : 1100), b = operand(i % 3 ? 40 : 1100);
    for (uint32_t op : kRules)
      for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << a << " op" << op << " " << b << " " << kModeNames[m]);
        uint32_t want_flags;
        double d = host_op<double>(op, a, b, kHostModes[m], want_flags);
        FpResult r = fp_dyadic(op, a, b, kFpDouble, kModes[m]);
        ASSERT_TRUE(same_value(d, r.value)) << double(r.value) << " want " << d;
        ASSERT_EQ(r.flags, want_flags) << "double";
        // New float operands are drawn for each rule and mode. Span 140 reaches single-precision
        // overflow and subnormals.
        float fa = float(operand(i % 3 ? 20 : 140)), fb = float(operand(i % 3 ? 20 : 140));
        float f = host_op<float>(op, fa, fb, kHostModes[m], want_flags);
        r = fp_dyadic(op, fa, fb, kFpSingle, kModes[m]);
        ASSERT_TRUE(same_value(f, r.value)) << double(r.value) << " want " << f;
        ASSERT_EQ(r.flags, want_flags) << "single";
      }
  }
  // The last iteration, i = 2999, left fused multiply-add off, so it is turned back on here.
  fp_use_fused_multiply_add(true);
}

TEST(FpArith, ExtendedOperandsAreRoundedOnceToTheDestination) {
  // 1 + 2^-24 + 2^-70: rounding first to 64 bits would leave the exact tie
  // 1 + 2^-24, which then goes to even (1.0); the true sum is above it.
  long double a = 1.0L + std::ldexp(1.0L, -24);
  long double b = std::ldexp(1.0L, -70);
  FpResult r = fp_dyadic(kFpAdf, a, b, kFpSingle, kRoundNearest);
  EXPECT_EQ(float(r.value), 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(r.flags, kFpInexact);
  // The same for double: 1 + 2^-53 + 2^-80.
  r = fp_dyadic(kFpAdf, 1.0L + std::ldexp(1.0L, -53), std::ldexp(1.0L, -80), kFpDouble, kRoundNearest);
  // 1 + 2^-53 alone is a tie that rounds to even (1.0). The 2^-80 tips the sum up to 1 + 2^-52.
  EXPECT_EQ(double(r.value), 1.0 + std::ldexp(1.0, -52));
}

TEST(FpArith, ExtendedPrecisionKeepsSixtyFourBits) {
  // In a 64-bit mantissa, 1 + 2^-64 lies exactly halfway between 1 and 1 + 2^-63, so each mode
  // decides the tie differently.
  long double tiny = std::ldexp(1.0L, -64);
  struct {
    uint32_t mode;
    long double want;
  } cases[] = {{kRoundNearest, 1.0L},  // a tie: to even
               {kRoundPlusInf, 1.0L + std::ldexp(1.0L, -63)},
               {kRoundMinusInf, 1.0L},
               {kRoundZero, 1.0L}};
  for (const auto& c : cases) {
    FpResult r = fp_dyadic(kFpAdf, 1.0L, tiny, kFpExtended, c.mode);
    EXPECT_EQ(r.value, c.want) << c.mode;
    EXPECT_EQ(r.flags, kFpInexact);
  }
  // 1 + 2^-63 fits in 64 bits exactly, so it raises no flags.
  FpResult r = fp_dyadic(kFpAdf, 1.0L, std::ldexp(1.0L, -63), kFpExtended, kRoundNearest);
  EXPECT_EQ(r.value, 1.0L + std::ldexp(1.0L, -63));
  EXPECT_EQ(r.flags, 0u);
  r = fp_monadic(kFpSqt, 2.0L, kFpExtended, kRoundNearest);
  EXPECT_EQ(r.value, std::sqrt(2.0L));
  r = fp_monadic(kFpSqt, 2.0L, kFpDouble, kRoundZero);
  // sqrt(2) lies between 1.4142135623730949 and 1.4142135623730951, so rounding toward zero must
  // give the lower one.
  EXPECT_EQ(double(r.value), 1.4142135623730949) << "sqrt(2) rounded down in double";
  // FML gives single precision whatever it is asked.
  r = fp_dyadic(kFpFml, 1.0L / 3, 1.0L, kFpExtended, kRoundNearest);
  EXPECT_EQ(r.value, (long double)(1.0f / 3));
}

// A sentinel: no real flag set uses all 32 bits, so it marks cases whose flags go unchecked.
constexpr uint32_t kAnyFlags = ~0u;

TEST(FpArith, ExceptionsAndSpecialResults) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct {
    const char* what;
    FpResult got;
    long double want;  // NaN: any NaN
    uint32_t flags;
  } cases[] = {
      {"1/0", fp_dyadic(kFpDvf, 1, 0, kFpDouble, kRoundNearest), inf, kFpDivideByZero},
      {"-1/0", fp_dyadic(kFpDvf, -1, 0, kFpSingle, kRoundNearest), -inf, kFpDivideByZero},
      {"0/0", fp_dyadic(kFpDvf, 0, 0, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"inf-inf", fp_dyadic(kFpSuf, inf, inf, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"0*inf", fp_dyadic(kFpMuf, 0, inf, kFpExtended, kRoundNearest), NAN, kFpInvalid},
      {"sqrt -1", fp_monadic(kFpSqt, -1, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"rmf x,0", fp_dyadic(kFpRmf, 5, 0, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"rmf 7,2", fp_dyadic(kFpRmf, 7, 2, kFpDouble, kRoundNearest), -1, 0},
      {"overflow", fp_dyadic(kFpMuf, 1e300, 1e300, kFpDouble, kRoundNearest), inf, kFpOverflow | kFpInexact},
      {"overflow to zero", fp_dyadic(kFpMuf, 1e300, 1e300, kFpDouble, kRoundZero), 1.7976931348623157e308,
       kFpOverflow | kFpInexact},
      {"overflow single", fp_dyadic(kFpAdf, 3e38, 3e38, kFpSingle, kRoundNearest), inf,
       kFpOverflow | kFpInexact},
      {"underflow single", fp_dyadic(kFpMuf, 1e-30, 1e-20, kFpSingle, kRoundNearest),
       (long double)(float)(1e-50), kFpUnderflow | kFpInexact},
      {"log 0", fp_monadic(kFpLgn, 0, kFpDouble, kRoundNearest), -inf, kFpDivideByZero},
      {"log -1", fp_monadic(kFpLog, -1, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"asn 2", fp_monadic(kFpAsn, 2, kFpDouble, kRoundNearest), NAN, kFpInvalid},
      {"rnd 2.5 nearest", fp_monadic(kFpRnd, 2.5, kFpDouble, kRoundNearest), 2, kFpInexact},
      {"rnd 2.5 +inf", fp_monadic(kFpRnd, 2.5, kFpDouble, kRoundPlusInf), 3, kFpInexact},
      {"rnd -2.5 -inf", fp_monadic(kFpRnd, -2.5, kFpSingle, kRoundMinusInf), -3, kFpInexact},
      {"mnf 0", fp_monadic(kFpMnf, 0, kFpSingle, kRoundNearest), -0.0L, 0},
      {"abs -inf", fp_monadic(kFpAbs, -inf, kFpDouble, kRoundNearest), inf, 0},
      // The host library's transcendental functions may call exact results
      // inexact: their flags are not checked (kAnyFlags).
      {"pow 2,10", fp_dyadic(kFpPow, 2, 10, kFpDouble, kRoundNearest), 1024, kAnyFlags},
      {"rpw 2,10", fp_dyadic(kFpRpw, 2, 10, kFpDouble, kRoundNearest), 100, kAnyFlags},
      {"pol 1,1", fp_dyadic(kFpPol, 1, 1, kFpDouble, kRoundNearest), (long double)(double)(M_PI / 4),
       kAnyFlags},
  };
  // One worked case: rmf 7,2 gives -1 because 7/2 = 3.5 rounds to the even 4, and 7 - 8 = -1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NaN expectations are checked by kind, since == never holds for a NaN; the result must also
    // be quiet.
    if (std::isnan(c.want))
      EXPECT_TRUE(fp_is_nan(c.got.value) && !fp_is_signalling(c.got.value)) << double(c.got.value);
    else
      EXPECT_TRUE(c.got.value == c.want && std::signbit(c.got.value) == std::signbit(c.want))
          << double(c.got.value);
    if (c.flags != kAnyFlags) {
      EXPECT_EQ(c.got.flags, c.flags);
    }
  }
}

long double signalling_nan() {
  // The exponent is all ones and the payload is nonzero with the quiet bit clear; fp_from_extended
  // reads the same three-word layout that fp_to_extended writes.
  uint32_t w[3] = {0x7FFF, 0xA0000000, 0};  // integer bit set, quiet bit clear
  return fp_from_extended(w);
}

TEST(FpArith, SignallingNansRaiseInvalidOnceUsed) {
  long double snan = signalling_nan();
  ASSERT_TRUE(fp_is_signalling(snan));
  // Using the NaN in an operation raises invalid and quiets it.
  FpResult r = fp_monadic(kFpMvf, snan, kFpExtended, kRoundNearest);
  EXPECT_EQ(r.flags, kFpInvalid);
  EXPECT_TRUE(fp_is_nan(r.value) && !fp_is_signalling(r.value));
  r = fp_dyadic(kFpAdf, 1, snan, kFpDouble, kRoundNearest);
  EXPECT_EQ(r.flags, kFpInvalid);
  // Loads and stores move it bit for bit.
  uint32_t flags = 0;
  uint32_t single = fp_to_single(snan, flags);
  // The payload keeps single precision's quiet bit (22) clear.
  EXPECT_EQ(single, 0x7FA00000u);
  EXPECT_TRUE(fp_is_signalling(fp_from_single(single)));
  uint32_t high, low;
  fp_to_double(snan, high, low, flags);
  EXPECT_EQ(high, 0x7FF40000u);
  EXPECT_TRUE(fp_is_signalling(fp_from_double(high, low)));
  // None of the memory conversions above raised a flag, even for a signalling NaN.
  EXPECT_EQ(flags, 0u);
}

TEST(FpArith, ComparesOrderNansAndInfinities) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double qnan = NAN;
  struct {
    long double a, b;
    bool e;
    uint32_t nzcv, flags;
  } cases[] = {
      {1, 2, false, 0x80000000, 0},         {2, 2, false, 0x60000000, 0},
      {3, 2, false, 0x20000000, 0},         {-0.0L, 0.0L, false, 0x60000000, 0},
      {inf, inf, false, 0x60000000, 0},     {-inf, 1, false, 0x80000000, 0},
      {qnan, 1, false, 0x30000000, 0},      {1, qnan, true, 0x30000000, kFpInvalid},
      {signalling_nan(), 1, false, 0x30000000, kFpInvalid},
  };
  for (const auto& c : cases) {
    // nzcv holds the flags in bits 31-28: less is N (0x8), equal is Z and C (0x6), greater is C
    // (0x2), unordered is C and V (0x3). With e set, a quiet NaN raises invalid too; a signalling
    // NaN raises it either way.
    FpCompareResult r = fp_compare(c.a, c.b, c.e);
    EXPECT_EQ(r.nzcv, c.nzcv) << double(c.a) << " " << double(c.b);
    EXPECT_EQ(r.flags, c.flags) << double(c.a) << " " << double(c.b);
  }
}

// An out-of-range value or a NaN raises invalid and saturates: 0x7FFFFFFF above the range,
// 0x80000000 below it or for a NaN. 2147483647.5 is a tie that rounds to the even 2^31, which is
// out of range.
TEST(FpArith, IntegerConversionsAtTheirLimits) {
  struct {
    long double value;
    uint32_t mode;
    uint32_t want, flags;
  } fixes[] = {
      {2.5, kRoundNearest, 2, kFpInexact},        {2.5, kRoundPlusInf, 3, kFpInexact},
      {2.5, kRoundMinusInf, 2, kFpInexact},       {-2.5, kRoundZero, uint32_t(-2), kFpInexact},
      {-2.5, kRoundMinusInf, uint32_t(-3), kFpInexact},
      {2147483647.0L, kRoundNearest, 0x7FFFFFFF, 0},
      {2147483647.5L, kRoundZero, 0x7FFFFFFF, kFpInexact},
      {2147483647.5L, kRoundNearest, 0x7FFFFFFF, kFpInvalid},  // rounds to 2^31
      {-2147483648.0L, kRoundNearest, 0x80000000, 0},
      {-2147483649.0L, kRoundNearest, 0x80000000, kFpInvalid},
      {3e9L, kRoundZero, 0x7FFFFFFF, kFpInvalid},
      {NAN, kRoundNearest, 0x80000000, kFpInvalid},
      {-INFINITY, kRoundNearest, 0x80000000, kFpInvalid},
  };
  for (const auto& f : fixes) {
    FpFixResult r = fp_to_int(f.value, f.mode);
    EXPECT_EQ(r.value, f.want) << double(f.value) << " mode " << f.mode;
    EXPECT_EQ(r.flags, f.flags) << double(f.value) << " mode " << f.mode;
  }
  // 16777217 is 2^24 + 1, which single precision cannot hold. Nearest rounds the tie to the even
  // 2^24, and +inf rounds to 2^24 + 2.
  FpResult r = fp_from_int(16777217, kFpSingle, kRoundNearest);
  EXPECT_EQ(r.value, 16777216.0L);
  EXPECT_EQ(r.flags, kFpInexact);
  r = fp_from_int(16777217, kFpSingle, kRoundPlusInf);
  EXPECT_EQ(r.value, 16777218.0L);
  // INT32_MIN is a power of two, so double holds it exactly and no flag is raised.
  r = fp_from_int(INT32_MIN, kFpDouble, kRoundNearest);
  EXPECT_EQ(r.value, -2147483648.0L);
  EXPECT_EQ(r.flags, 0u);
}

TEST(FpArith, MemoryForms) {
  uint32_t w[3];
  // Word 0 holds the sign in bit 31 and the exponent 0x3FFF in its low bits. Word 1 holds the
  // mantissa with its explicit integer bit, so 1.5 gives 0xC0000000.
  fp_to_extended(-1.5L, w);
  EXPECT_EQ(w[0], 0x80003FFFu);
  EXPECT_EQ(w[1], 0xC0000000u);
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(fp_from_extended(w), -1.5L);
  uint32_t high, low, flags = 0;
  fp_to_double(0.1L, high, low, flags);
  EXPECT_EQ(high, 0x3FB99999u);
  // The low word ends in A rather than 9 because 0.1 rounds up to the nearest double.
  EXPECT_EQ(low, 0x9999999Au);
  EXPECT_EQ(flags, kFpInexact) << "0.1 in extended is not a double";
  EXPECT_EQ(fp_from_double(0x3FF00000, 0), 1.0L);
  // 0x00000001 is the smallest single denormal, 2^-149.
  EXPECT_EQ(fp_from_single(0x00000001), (long double)std::ldexp(1.0f, -149)) << "denormal";

  // Packed decimal: sign, exponent sign, four exponent digits, nineteen
  // mantissa digits from bits 11-8 of the first word.
  struct {
    long double value;
    uint32_t words[3];
  } packed[] = {
      {1.5L, {0x00000150, 0, 0}},
      {-1234.5L, {0x80003123, 0x45000000, 0}},
      {0.25L, {0x40001250, 0, 0}},
      {INFINITY, {0x0FFFF000, 0, 0}},
      {0.0L, {0, 0, 0}},
  };
  // Worked row: 0x80003123, 0x45000000 is sign set, exponent digits 0003, then mantissa digits 1 2
  // 3 4 5, i.e. -1.2345e3. In 0x40001250 bit 30 is the exponent sign, giving 2.5e-1. Exponent
  // digits FFFF with a zero mantissa mean infinity.
  for (const auto& p : packed) {
    uint32_t out[3];
    flags = 0;
    fp_to_packed(p.value, out, flags);
    EXPECT_EQ(out[0], p.words[0]) << double(p.value);
    EXPECT_EQ(out[1], p.words[1]) << double(p.value);
    EXPECT_EQ(out[2], p.words[2]) << double(p.value);
    EXPECT_EQ(flags, 0u);
    FpResult back = fp_from_packed(p.words);
    EXPECT_EQ(back.value, p.value);
    EXPECT_EQ(back.flags, 0u);
  }
  flags = 0;
  // 1/3 has no finite decimal form, so storing it must raise inexact.
  fp_to_packed(1.0L / 3, w, flags);
  EXPECT_EQ(flags, kFpInexact);
  // The second mantissa digit here is 0xA, which is not a decimal digit, so reading it raises
  // invalid.
  uint32_t bad_digit[3] = {0x000001A0, 0, 0};
  EXPECT_EQ(fp_from_packed(bad_digit).flags, kFpInvalid);
  // These are the infinity words with a nonzero mantissa, which read back as a NaN.
  uint32_t nan_words[3] = {0x0FFFF000, 0, 1};
  EXPECT_TRUE(fp_is_nan(fp_from_packed(nan_words).value));
}

}  // namespace
}  // namespace zel
