// Floating-point register forms as the target stores them: a precision code
// (0 single, 1 double, 2 extended, 3 packed decimal, 4 internal) and three
// data words; conversion to and from host doubles, done with integer bit
// work so that no host extended type is involved. Also the two-word form of
// doubles in memory (first word: sign, exponent and high fraction).
#pragma once

#include <cstdint>

namespace zel::dbg {

// False when the value cannot be represented as a double.
bool fp_stored_to_double(const uint32_t stored[4], double& value);
// Writes precision code 2 and the three words of the extended form.
void fp_double_to_extended(double value, uint32_t stored[4]);

double double_from_words(uint32_t high, uint32_t low);
void double_to_words(double value, uint32_t& high, uint32_t& low);
double float_from_word(uint32_t word);
uint32_t float_to_word(double value);

}  // namespace zel::dbg
