// The numeric conversions a key's encoding applies to its held value: numbers of any width with
// a range check (fractions round to the nearest integer, halves to even), booleans as 1 or 0,
// characters as their code (integers only), numeric text parsed. Anything else is refused.
#pragma once

#include <cstdint>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"

namespace Orvane::Formats {

// The held value as an integer in [min, max].
Platform::Result<std::int64_t> ConvertToInteger(const Platform::Value& value, std::int64_t min, std::int64_t max);
Platform::Result<float> ConvertToFloat(const Platform::Value& value);
Platform::Result<double> ConvertToDouble(const Platform::Value& value);

// Nearest integer, halves to even; the value must be finite.
double RoundHalfToEven(double value);

}  // namespace Orvane::Formats
