// Fuzzes the keys-indices reader, both the device side (shared list, log) and the tools' side,
// and checks that whatever parses encodes back to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/common/LogSink.h"

namespace {

// The device side's log lines are not what is under test.
struct DiscardedLog : Orvane::Platform::LogSink {
    void Write(Orvane::Platform::LogLevel, std::string) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Orvane::Formats::KeysIndices_File;
    const std::span<const std::uint8_t> bytes(data, size);
    DiscardedLog log;
    KeysIndices_File device;
    const bool deviceOk = device.ToObject(bytes, log);

    auto parsed = KeysIndices_File::Parse(bytes);
    if (parsed.ok() != deviceOk) std::abort();
    if (!parsed) return 0;
    auto again = KeysIndices_File::Parse(Orvane::Formats::EncodeKeysIndices(*parsed));
    if (!again || again->TimeStampTicks() != parsed->TimeStampTicks() ||
        again->ParsedKeys().size() != parsed->ParsedKeys().size())
        std::abort();
    for (std::size_t i = 0; i < parsed->ParsedKeys().size(); ++i)
        if (!(*again->ParsedKeys()[i] == *parsed->ParsedKeys()[i])) std::abort();
    return 0;
}
