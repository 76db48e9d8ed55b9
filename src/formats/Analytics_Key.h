// One key with its value, ready for encoding: the unit the upload file is built from. ToBinary
// gives the record bytes; how many bits of its last byte count is reported separately, because
// the file packs the first record of a snapshot into a bit stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/formats/KeyValueTypes.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"

namespace Orvane::Formats {

struct Analytics_Key {
    // Working buffer size of one record; no record reaches it (the largest is 32773 bytes).
    static constexpr std::size_t MAX_BUFFER_LENGTH = 65539;
    // Longest text, in bytes of its UTF-16 form (the length prefix is a signed 16-bit count).
    static constexpr std::size_t MAX_TEXT_BYTES = 32767;

    std::int16_t ValueLength = 0;  // written only when greater than 0
    std::int32_t KeyIndex = 0;
    KeyValueTypes ValueType = KeyValueTypes::none;
    Platform::Value Value;

    // The record's bytes. LastByte_BitsCount is set to 0 on entry and left holding the number of
    // meaningful bits of the last byte (0: all of them); only Bool (1) and _Half_Byte_Integer (4)
    // set it. An absent Value is replaced by its type's default first, and the default is kept
    // even when the encoding then fails.
    Platform::Result<std::vector<std::uint8_t>> ToBinary(int& LastByte_BitsCount);

    // "<type name> : <value text>".
    std::string ToString() const;
};

}  // namespace Orvane::Formats
