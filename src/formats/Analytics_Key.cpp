/*
 * Encodes one key and its value as a binary record: the key index, an optional length field, then
 * the value in the form its type calls for. ToBinary fills in a missing value, writes the header
 * and hands over to WriteValue, which checks the held value against the type before writing any of
 * it. A value that doesn't fit comes back as an error naming the type and the reason.
 */
#include "orvane/formats/Analytics_Key.h"

#include <limits>

#include "orvane/formats/KeyValueConversion.h"
#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/common/ByteWriter.h"

namespace Orvane::Formats {

using Platform::MakeError;
using Platform::Result;
using Platform::Value;

namespace {

// Each default has to be something WriteValue accepts for the same type, since ToBinary passes it
// straight on.
Value DefaultFor(KeyValueTypes type) {
    switch (type) {
        case KeyValueTypes::Bool:
            return false;
        // The narrow integers share the 32-bit default because WriteValue takes the half-byte and
        // one-byte types only from a value held as std::int32_t.
        case KeyValueTypes::_Half_Byte_Integer:
        case KeyValueTypes::_One_Byte_Integer:
        case KeyValueTypes::_Half_Integer:
        case KeyValueTypes::Integer:
            return std::int32_t{0};
        case KeyValueTypes::Float:
            return 0.0f;
        case KeyValueTypes::Double:
            return 0.0;
        case KeyValueTypes::Char:
            return char16_t{0};
        case KeyValueTypes::String:
            return std::string{};
        case KeyValueTypes::none:
            break;
    }
    return Platform::Absent{};
}

Platform::Error Refused(KeyValueTypes type, const Value& value, const std::string& why) {
    return MakeError(std::string(KeyValueTypeName(type)) + " key refuses " + Platform::ValueTypeName(value) +
                     " value: " + why);
}

// Writes the value; returns the meaningful bit count of the last byte (0: all).
Result<int> WriteValue(Platform::ByteWriter& out, KeyValueTypes type, const Value& value) {
    using T = KeyValueTypes;
    switch (type) {
        case T::none:
            // No value bytes follow, so with ValueLength at 0 the record is just the two bytes of
            // the key index.
            return 0;
        case T::Bool: {
            const bool* held = std::get_if<bool>(&value);
            if (!held) return Refused(type, value, "only a boolean is accepted");
            out.WriteU8(*held ? 1 : 0);
            return 1;
        }
        case T::_Half_Byte_Integer:
        case T::_One_Byte_Integer: {
            const std::int32_t* held = std::get_if<std::int32_t>(&value);
            if (!held) return Refused(type, value, "only a 32-bit integer is accepted");
            // Only the low eight bits are kept and there is no range check: 300 is written as 44
            // and -1 as 255.
            out.WriteU8(static_cast<std::uint8_t>(*held & 0xFF));
            // A half-byte value still takes up a whole byte here; only the returned count says
            // that four of its bits matter.
            return type == T::_Half_Byte_Integer ? 4 : 0;
        }
        case T::_Half_Integer: {
            // The limits are applied before the cast below, so 40000 is refused rather than
            // wrapped to a negative number.
            auto converted = ConvertToInteger(value, std::numeric_limits<std::int16_t>::min(),
                                              std::numeric_limits<std::int16_t>::max());
            if (!converted) return Refused(type, value, converted.error().message);
            out.WriteI16(static_cast<std::int16_t>(*converted));
            return 0;
        }
        case T::Integer: {
            auto converted = ConvertToInteger(value, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max());
            if (!converted) return Refused(type, value, converted.error().message);
            out.WriteI32(static_cast<std::int32_t>(*converted));
            return 0;
        }
        case T::Float: {
            auto converted = ConvertToFloat(value);
            if (!converted) return Refused(type, value, converted.error().message);
            out.WriteF32(*converted);
            return 0;
        }
        case T::Double: {
            auto converted = ConvertToDouble(value);
            if (!converted) return Refused(type, value, converted.error().message);
            out.WriteF64(*converted);
            return 0;
        }
        case T::Char: {
            // One byte is written for a character, so codes above 255 are refused.
            auto converted = ConvertToInteger(value, 0, 255);
            if (!converted) return Refused(type, value, converted.error().message);
            out.WriteU8(static_cast<std::uint8_t>(*converted));
            return 0;
        }
        case T::String: {
            const std::string* held = std::get_if<std::string>(&value);
            if (!held) return Refused(type, value, "only text is accepted");
            const std::u16string units = Utf8ToUtf16(*held);
            // The limit and the prefix both count UTF-16 bytes, not characters: "Hi" gives 4, and
            // a character outside the basic plane takes 4 by itself.
            const std::size_t byteCount = units.size() * 2;
            // The byte count is even, so the longest accepted text is 16383 units, or 32766 bytes;
            // 16384 units make 32768, which a signed 16-bit prefix can't hold.
            if (byteCount > Analytics_Key::MAX_TEXT_BYTES)
                return Refused(type, value,
                               "text of " + std::to_string(units.size()) + " UTF-16 code units is longer than " +
                                   std::to_string(Analytics_Key::MAX_TEXT_BYTES / 2));
            out.WriteI16(static_cast<std::int16_t>(byteCount));
            std::vector<std::uint8_t> bytes;
            AppendUtf16Le(bytes, units);
            out.WriteBytes(bytes);
            return 0;
        }
    }
    // Reached only by a number cast to the enum that matches none of its cases.
    return MakeError("unknown value type " + std::to_string(static_cast<std::int32_t>(type)));
}

}  // namespace

Result<std::vector<std::uint8_t>> Analytics_Key::ToBinary(int& LastByte_BitsCount) {
    LastByte_BitsCount = 0;
    // The index is held in 32 bits but written in 16, so it is checked before anything is written
    // or the value is defaulted.
    if (KeyIndex < std::numeric_limits<std::int16_t>::min() || KeyIndex > std::numeric_limits<std::int16_t>::max())
        return MakeError("key index " + std::to_string(KeyIndex) + " does not fit in 16 signed bits");
    if (Platform::IsAbsent(Value)) Value = DefaultFor(ValueType);

    Platform::ByteWriter out;
    out.WriteI16(static_cast<std::int16_t>(KeyIndex));
    // This field shifts the value by two bytes: an Integer record takes 6 bytes without it and 8
    // with it.
    if (ValueLength > 0) out.WriteI16(ValueLength);
    ORVANE_ASSIGN_OR_RETURN(LastByte_BitsCount, WriteValue(out, ValueType, Value));
    return out.Take();
}

std::string Analytics_Key::ToString() const {
    return std::string(KeyValueTypeName(ValueType)) + " : " + Platform::ValueToText(Value);
}

}  // namespace Orvane::Formats
