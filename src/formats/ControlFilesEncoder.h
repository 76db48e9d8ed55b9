// The writing side of the two server control files, for the analytics server and the tools:
// the exact layouts the readers parse, with the additive checksum byte last.
#pragma once

#include <cstdint>
#include <vector>

#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/KeysIndices_File.h"

namespace Orvane::Formats {

std::vector<std::uint8_t> EncodeControlParameters(const ControlParameters_File& control);
// Keys in ParsedKeys() order.
std::vector<std::uint8_t> EncodeKeysIndices(const KeysIndices_File& keys);

}  // namespace Orvane::Formats
