/*
 * Turns a held value of any alternative into an integer, a float or a double, or into an error
 * that says why it does not fit. Each conversion picks its rule by the alternative held: numbers
 * are widened, rounded or range-checked, and texts are trimmed and must be consumed to their last
 * character by from_chars. Integers pass through 64 bits and are then checked against the caller's
 * bounds. Nothing is clamped, and no state is kept between calls.
 */
#include "orvane/formats/KeyValueConversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace Orvane::Formats {

using Platform::MakeError;
using Platform::Result;
using Platform::Value;

namespace {

// Blank text gives an empty view, which the parsers below refuse through their own empty checks.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Drops a leading '+' (from_chars takes only '-'); a sign followed by another sign is kept so
// that it fails.
std::string_view WithoutPlus(std::string_view number) {
    // The size check leaves a lone "+" in place, so it fails as a number instead of becoming empty
    // text.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
    return number;
}

// Optional sign and decimal digits, nothing else (surrounding white space allowed).
Result<std::int64_t> ParseIntegerText(const std::string& text) {
    const std::string_view digits = WithoutPlus(Trimmed(text));
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (digits.empty() || error == std::errc::result_out_of_range)
        return MakeError("text \"" + text + "\" is not an integer in range");
    // Stopping before the end is an error too: "12.5" parses as 12 and stops at the point, so it
    // is refused, whereas a held double 12.5 rounds to 12.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return MakeError("text \"" + text + "\" is not an integer");
    return parsed;
}

Result<double> ParseFloatingText(const std::string& text) {
    std::string_view number = Trimmed(text);
    // The non-finite values are matched by exact spelling, the one the JSON form writes, before
    // any sign is dropped.
    if (number == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (number == "Infinity" || number == "+Infinity") return std::numeric_limits<double>::infinity();
    if (number == "-Infinity") return -std::numeric_limits<double>::infinity();
    number = WithoutPlus(number);
    double parsed = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size())
        return MakeError("text \"" + text + "\" is not a number");
    return parsed;
}

// Text straight to a single float, so the decimal is rounded once (going through a double can
// round a value lying just off a halfway point the wrong way). Underflow reads as the nearest
// tiny value or zero, as a double would; overflow fails.
Result<float> ParseSingleText(const std::string& text) {
    std::string_view number = Trimmed(text);
    if (number == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (number == "Infinity" || number == "+Infinity") return std::numeric_limits<float>::infinity();
    if (number == "-Infinity") return -std::numeric_limits<float>::infinity();
    number = WithoutPlus(number);
    float parsed = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (number.empty() || end != number.data() + number.size() ||
        (error != std::errc{} && error != std::errc::result_out_of_range))
        return MakeError("text \"" + text + "\" is not a number");
    // from_chars reports this for values too large and too small alike and leaves parsed at 0, so
    // the double reading tells them apart: "1e39" is refused, while "1e-50" becomes 0.
    if (error == std::errc::result_out_of_range) {
        auto wide = ParseFloatingText(text);
        if (!wide || std::fabs(*wide) >= static_cast<double>(std::numeric_limits<float>::min()))
            return MakeError("text \"" + text + "\" is outside the single float range");
        return static_cast<float>(*wide);
    }
    return parsed;
}

// Both bounds are allowed: with 0..15, 15 passes and 16 is an error.
Result<std::int64_t> CheckRange(std::int64_t value, std::int64_t min, std::int64_t max) {
    if (value < min || value > max)
        return MakeError("value " + std::to_string(value) + " is outside " + std::to_string(min) + ".." +
                         std::to_string(max));
    return value;
}

// Rounds first and checks the range afterwards, so with 0..255 the value 255.4 passes as 255 and
// -0.5 as 0, but 255.5 goes to the even 256 and is refused.
Result<std::int64_t> RoundToInteger(double value, std::int64_t min, std::int64_t max) {
    // This must come before the bounds test: NaN compares false with both bounds and would reach
    // the integer cast, where its result is undefined.
    if (!std::isfinite(value)) return MakeError("value " + Platform::ValueToText(Value{value}) + " is not finite");
    const double rounded = RoundHalfToEven(value);
    // Both bounds are exact doubles for every target used (at most 32 bits).
    if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
        return MakeError("value " + Platform::ValueToText(Value{value}) + " is outside " + std::to_string(min) + ".." +
                         std::to_string(max));
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

// floor goes towards minus infinity, so the fraction lies between 0 and 1 for negative values as
// well. 2.5 has floor 2, which is even and stays 2; -2.5 has floor -3, which is odd, so the result
// is -2.
double RoundHalfToEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    // fmod keeps the sign of its argument, giving -1 for -3, so evenness is tested against 0 and
    // not oddness against 1.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The bounds travel inside the visitor, since std::visit passes it only the held alternative.
// Floats widen to double exactly, so they round as the same value they held.
Result<std::int64_t> ConvertToInteger(const Value& value, std::int64_t min, std::int64_t max) {
    struct Visitor {
        std::int64_t min, max;
        Result<std::int64_t> operator()(const Platform::Absent&) const { return MakeError("no value to convert"); }
        Result<std::int64_t> operator()(bool b) const { return CheckRange(b ? 1 : 0, min, max); }
        Result<std::int64_t> operator()(char16_t c) const { return CheckRange(c, min, max); }
        Result<std::int64_t> operator()(std::int16_t x) const { return CheckRange(x, min, max); }
        Result<std::int64_t> operator()(std::int32_t x) const { return CheckRange(x, min, max); }
        Result<std::int64_t> operator()(std::int64_t x) const { return CheckRange(x, min, max); }
        Result<std::int64_t> operator()(float x) const { return RoundToInteger(x, min, max); }
        Result<std::int64_t> operator()(double x) const { return RoundToInteger(x, min, max); }
        Result<std::int64_t> operator()(const std::string& s) const {
            ORVANE_ASSIGN_OR_RETURN(auto parsed, ParseIntegerText(s));
            return CheckRange(parsed, min, max);
        }
    };
    return std::visit(Visitor{min, max}, value);
}

// There is no range check, but a 64-bit integer beyond 2^53 may lose its low bits:
// 9007199254740993 becomes 9007199254740992.
Result<double> ConvertToDouble(const Value& value) {
    struct Visitor {
        Result<double> operator()(const Platform::Absent&) const { return MakeError("no value to convert"); }
        Result<double> operator()(bool b) const { return b ? 1.0 : 0.0; }
        // Without this overload a char16_t would promote to int and silently convert through the
        // 32-bit one.
        Result<double> operator()(char16_t) const { return MakeError("a character does not convert to a number"); }
        Result<double> operator()(std::int16_t x) const { return static_cast<double>(x); }
        Result<double> operator()(std::int32_t x) const { return static_cast<double>(x); }
        Result<double> operator()(std::int64_t x) const { return static_cast<double>(x); }
        Result<double> operator()(float x) const { return static_cast<double>(x); }
        Result<double> operator()(double x) const { return x; }
        Result<double> operator()(const std::string& s) const { return ParseFloatingText(s); }
    };
    return std::visit(Visitor{}, value);
}

// A held float comes back untouched, NaN and infinities included. What reaches ConvertToDouble is
// a double, a bool or a narrower integer, all exact there, or an absent value or a character,
// which it refuses.
Result<float> ConvertToFloat(const Value& value) {
    if (const float* held = std::get_if<float>(&value)) return *held;
    // A 64-bit integer or a text converts in one rounding step, never through a double.
    if (const std::int64_t* held = std::get_if<std::int64_t>(&value)) return static_cast<float>(*held);
    if (const std::string* held = std::get_if<std::string>(&value)) return ParseSingleText(*held);
    ORVANE_ASSIGN_OR_RETURN(auto wide, ConvertToDouble(value));
    // In range means the value rounds to a finite single float: anything below the midpoint between
    // the largest single float and the next power of two (which rounds to infinity, ties to even).
    const double firstOverflowing = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // The limit is 2^128 - 2^103, so 3.4028235e38 still rounds down to the largest float while
    // 3.5e38 is refused. Held infinities and NaN skip the test and stay what they are.
    if (std::isfinite(wide) && std::fabs(wide) >= firstOverflowing)
        return MakeError("value " + Platform::ValueToText(Value{wide}) + " is outside the single float range");
    return static_cast<float>(wide);
}

}  // namespace Orvane::Formats
