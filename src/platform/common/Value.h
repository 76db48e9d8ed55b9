// The dynamically typed scalar of the services layer: absent, bool, char (one UTF-16 code
// unit), int16, int32, int64, float, double or text (UTF-8 in memory).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace Orvane::Platform {

struct Absent {
    bool operator==(const Absent&) const = default;
};

using Value =
    std::variant<Absent, bool, char16_t, std::int16_t, std::int32_t, std::int64_t, float, double, std::string>;

inline bool IsAbsent(const Value& v) { return std::holds_alternative<Absent>(v); }

// Name of the held type, for logs and error messages ("none", "bool", "char", "int16", ...).
const char* ValueTypeName(const Value& v);

// Text form as the game's runtime prints values ("True"/"False" for booleans, shortest
// round-trip for floating point, the character itself for a char, "" for absent).
std::string ValueToText(const Value& v);

}  // namespace Orvane::Platform
