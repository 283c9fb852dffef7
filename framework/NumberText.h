#pragma once

#include <string>

// Number <-> text conversions that ignore the process locale. Hosts may run with a comma
// decimal separator; texts written and read here are always those of the C locale.

// strtod with the C locale: leading white space, optional sign, decimal or hexadecimal
// floating text, "inf", "infinity" or "nan" in any case. Returns the number of characters
// consumed (0 when nothing could be read); `outOfRange` is set when the value overflows.
std::size_t ParseDoubleC(const char* text, double& value, bool& outOfRange);

// strtol-like decimal integer read with the C locale: leading white space, optional sign,
// digits up to the first non-digit. Returns false when no digit was read or the value does
// not fit in 32 bits.
bool ParseInt32C(const char* text, int& value);

// Fixed-point text with the given number of decimals, C locale ("-0.0" is written as "0.0").
std::string FormatFixedC(double value, int decimals);
