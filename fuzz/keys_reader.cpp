// Fuzzes the keys-indices reader, both the device side (shared list, log) and the tools' side,
// and checks that whatever parses encodes back to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "analytics_pipeline/ControlFilesEncoder.h"
#include "analytics_pipeline/KeysIndices_File.h"
#include "platform/engine/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Orvane::Services::KeysIndices_File;
    const std::span<const std::uint8_t> bytes(data, size);
    Orvane::Platform::Log log;
    KeysIndices_File device;
    const bool deviceOk = device.ToObject(bytes, log);

    auto parsed = KeysIndices_File::Parse(bytes);
    if (parsed.ok() != deviceOk) std::abort();
    if (!parsed) return 0;
    auto again = KeysIndices_File::Parse(Orvane::Services::EncodeKeysIndices(*parsed));
    if (!again || again->TimeStampTicks() != parsed->TimeStampTicks() ||
        again->ParsedKeys().size() != parsed->ParsedKeys().size())
        std::abort();
    for (std::size_t i = 0; i < parsed->ParsedKeys().size(); ++i)
        if (!(*again->ParsedKeys()[i] == *parsed->ParsedKeys()[i])) std::abort();
    return 0;
}
