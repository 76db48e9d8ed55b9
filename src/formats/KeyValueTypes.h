// The value encodings of key values in the upload file and the keys-indices file. The numeric
// codes are shared with the analytics server and never change.
#pragma once

#include <cstdint>

namespace Orvane::Formats {

enum class KeyValueTypes : std::int32_t {
    none = 0,
    Bool = 1,
    _Half_Byte_Integer = 2,
    _One_Byte_Integer = 3,
    _Half_Integer = 4,
    Integer = 5,
    Float = 6,
    Double = 7,
    Char = 8,
    String = 9,
};

// The encoding declared by a keys-indices `ValueTypeID`: codes outside 1..9 mean `none`.
inline KeyValueTypes KeyValueTypeFromId(std::int32_t valueTypeId) {
    if (valueTypeId < 1 || valueTypeId > 9) return KeyValueTypes::none;
    return static_cast<KeyValueTypes>(valueTypeId);
}

// The enumerator's name, as written in logs ("Bool", "_Half_Integer", ...).
const char* KeyValueTypeName(KeyValueTypes type);

}  // namespace Orvane::Formats
