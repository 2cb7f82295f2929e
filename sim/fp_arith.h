// The floating-point coprocessor's arithmetic, computed on the host: the
// dyadic and monadic operations, conversions to and from integers, compares,
// and the memory forms of single, double, extended and packed-decimal values,
// each giving its result and the exception flags it raised.
//
// Values are carried as the host's 80-bit extended type (x86-64 long double:
// 64-bit mantissa with an explicit integer bit, 15-bit exponent), which is the
// coprocessor's own register form. Results rounded to single or double are
// exact per precision and rounding mode: the operation is first done in
// extended precision rounding towards zero with the lost bits folded into
// the last place (round to odd), then rounded once to the destination
// precision in the asked mode, so no result is rounded twice.
//
// Trap decisions and register state are the emulator's (sim_fpe.h); nothing
// here touches the simulator.
#pragma once

#include <cstdint>

namespace zel {

enum : uint32_t { kFpSingle = 0, kFpDouble = 1, kFpExtended = 2, kFpPacked = 3 };
enum : uint32_t { kRoundNearest = 0, kRoundPlusInf = 1, kRoundMinusInf = 2, kRoundZero = 3 };

// Exception flags in the bit order of the status register (cumulative flags
// in bits 0-4, trap enables in bits 16-20).
enum : uint32_t {
  kFpInvalid = 1, kFpDivideByZero = 2, kFpOverflow = 4, kFpUnderflow = 8, kFpInexact = 16,
  kFpAllExceptions = 31,
};

// Dyadic operation numbers (instruction bits 23-20).
enum : uint32_t {
  kFpAdf = 0, kFpMuf = 1, kFpSuf = 2, kFpRsf = 3, kFpDvf = 4, kFpRdf = 5, kFpPow = 6, kFpRpw = 7,
  kFpRmf = 8, kFpFml = 9, kFpFdv = 10, kFpFrd = 11, kFpPol = 12,
};
// Monadic operation numbers (instruction bits 23-20 with bit 15 set).
enum : uint32_t {
  kFpMvf = 0, kFpMnf = 1, kFpAbs = 2, kFpRnd = 3, kFpSqt = 4, kFpLog = 5, kFpLgn = 6, kFpExp = 7,
  kFpSin = 8, kFpCos = 9, kFpTan = 10, kFpAsn = 11, kFpAcs = 12, kFpAtn = 13, kFpUrd = 14, kFpNrm = 15,
};

struct FpResult {
  long double value;
  uint32_t flags;
};

// The bits of an extended value: the 64-bit mantissa with its integer bit,
// and the sign (bit 15) with the 15-bit biased exponent. Registers are kept
// in this form so that the common operations never go through the host's
// extended type (whose loads and stores are slow to mix with integer work).
struct FpBits {
  uint64_t mantissa = 0;
  uint16_t sign_exponent = 0;
};
FpBits fp_bits(long double value);
long double fp_value(FpBits bits);

// The round-to-nearest fast path of fp_dyadic and of the moves (MVF, MNF,
// ABS, NRM) for single and double precision: false when the operation or
// its operands need the general path (which gives the same results).
bool fp_dyadic_fast(uint32_t op, FpBits fn, FpBits fm, uint32_t precision, FpBits& out, uint32_t& flags);
bool fp_move_fast(uint32_t op, FpBits fm, uint32_t precision, FpBits& out);
// The fast path finds inexact products with the host's fused multiply-add
// when it has one, else by exact splitting; tests check both. Returns the
// previous setting.
bool fp_use_fused_multiply_add(bool use);

// Whether a dyadic operation number exists (0-12); 13-15 are undefined.
constexpr bool fp_dyadic_defined(uint32_t op) { return op <= kFpPol; }

// Fn op Fm rounded to precision (single, double or extended) in the rounding
// mode. FML, FDV and FRD always give single precision. POL is the angle of
// the point (Fm, Fn): arctan(Fn / Fm) placed in its quadrant.
FpResult fp_dyadic(uint32_t op, long double fn, long double fm, uint32_t precision, uint32_t rounding);
// op(Fm) rounded likewise. RND and URD round to an integral value in the
// rounding mode; NRM is a move (every value is held normalised).
FpResult fp_monadic(uint32_t op, long double fm, uint32_t precision, uint32_t rounding);
// An extended value rounded to precision in the rounding mode.
FpResult fp_round(long double value, uint32_t precision, uint32_t rounding);

FpResult fp_from_int(int32_t value, uint32_t precision, uint32_t rounding);
struct FpFixResult {
  uint32_t value;
  uint32_t flags;
};
// To a signed 32-bit integer in the rounding mode. NaNs and values out of
// range raise invalid and give 0x80000000 (or 0x7FFFFFFF for large positive
// values).
FpFixResult fp_to_int(long double value, uint32_t rounding);

struct FpCompareResult {
  uint32_t nzcv;  // flags in bits 31-28
  uint32_t flags;
};
// Fn against Fm: less N; equal Z and C; greater C; unordered C and V.
// A signalling NaN raises invalid; with signal_unordered any NaN does.
FpCompareResult fp_compare(long double fn, long double fm, bool signal_unordered);

bool fp_is_nan(long double value);
bool fp_is_signalling(long double value);

// Memory forms. Loads are exact and raise nothing (a signalling NaN stays
// signalling); stores round to the form's precision to nearest.
long double fp_from_single(uint32_t word);
long double fp_from_double(uint32_t high, uint32_t low);
// Extended: word 0 sign (bit 31) and biased exponent (bits 14-0), words 1 and
// 2 the mantissa with its explicit integer bit (bit 31 of word 1).
long double fp_from_extended(const uint32_t words[3]);
uint32_t fp_to_single(long double value, uint32_t& flags);
void fp_to_double(long double value, uint32_t& high, uint32_t& low, uint32_t& flags);
void fp_to_extended(long double value, uint32_t words[3]);

// Packed decimal: word 0 bit 31 the sign, bit 30 the exponent's sign, bits
// 27-12 the exponent as four BCD digits, bits 11-0 the first three of the
// nineteen mantissa digits (bits 11-8 the digit before the point), words 1
// and 2 the other sixteen, most significant first. An exponent of FFFF is
// an infinity when the digits are zero, else a NaN. A digit above 9 makes the
// value invalid.
FpResult fp_from_packed(const uint32_t words[3]);
void fp_to_packed(long double value, uint32_t words[3], uint32_t& flags);

}  // namespace zel
