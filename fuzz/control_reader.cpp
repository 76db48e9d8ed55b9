// Fuzzes the control-parameters reader: any bytes parse or fail cleanly, and whatever parses
// encodes back to a file that parses to the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Orvane::Formats::ControlParameters_File;
    ControlParameters_File control;
    if (!control.ToObject(std::span<const std::uint8_t>(data, size))) return 0;
    ControlParameters_File again;
    if (!again.ToObject(Orvane::Formats::EncodeControlParameters(control)) || !(again == control)) std::abort();
    return 0;
}
