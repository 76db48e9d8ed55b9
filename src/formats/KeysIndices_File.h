// The keys-indices file published by the analytics server: every key the pipeline records,
// with its number, name, event, value encoding and, for automatic keys, where it is read.
// Layout (little-endian): i64 tick time stamp, i32 N, N entries, one additive checksum byte.
// The device side parses with ToObject into the process-wide `Keys` list; the server and the
// tools parse with Parse into an object of their own and never touch the shared list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvane/formats/DateTime.h"
#include "orvane/formats/KeyInfo.h"
#include "orvane/formats/KeyInfoTable.h"
#include "orvane/platform/common/LogSink.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Formats {

class KeysIndices_File {
public:
    // Every key of the last keys-indices file parsed by ToObject; starts empty.
    static inline std::vector<KeyInfoPtr> Keys;
    // True once ToObject has parsed a file completely; never set back.
    static inline bool IsKeysLoaded = false;

    KeysIndices_File() = default;
    KeysIndices_File(std::int64_t timeStampTicks, std::vector<KeyInfoPtr> keys)
        : timeStampTicks_(timeStampTicks), keys_(std::move(keys)) {
        BuildIndex();
    }

    // Sum of all bytes modulo 256.
    static std::uint8_t ComputeAdditionChecksum(std::span<const std::uint8_t> data);

    // Device side: checks the checksum, then parses into this instance and the shared `Keys`.
    // Logs "Keys File Checksum Failure" (Keys untouched) or "Loading Keys Failure::..." (Keys
    // holds the entries read before the error) and returns false on failure.
    bool ToObject(std::span<const std::uint8_t> data, Platform::LogSink& log);

    // Server and tool side: the whole file into an object of its own; shared state untouched.
    // The error names what is wrong and its byte offset.
    static Platform::Result<KeysIndices_File> Parse(std::span<const std::uint8_t> data);

    DateTime TimeStamp() const { return DateTime{timeStampTicks_}; }
    std::int64_t TimeStampTicks() const { return timeStampTicks_; }
    // The keys this instance parsed (or was built with), in file order.
    const std::vector<KeyInfoPtr>& ParsedKeys() const { return keys_; }

    // The key with this ID, preferring the one declared for eventId; nullptr when none has it.
    // Inline: the server looks up every uploaded value.
    const KeyInfo* FindKey(std::int32_t id, std::int32_t eventId) const {
        if (const KeyInfo* exact = byIdAndEvent_.Find(IdAndEvent(id, eventId))) return exact;
        return firstById_.Find(static_cast<std::uint32_t>(id));
    }

private:
    static std::uint64_t IdAndEvent(std::int32_t id, std::int32_t eventId) {
        return std::uint64_t{static_cast<std::uint32_t>(id)} << 32 | static_cast<std::uint32_t>(eventId);
    }

    // FindKey runs once per uploaded value on the server, so the lookups are built once per parse.
    void BuildIndex();

    std::int64_t timeStampTicks_ = 0;
    std::vector<KeyInfoPtr> keys_;
    KeyInfoTable byIdAndEvent_;
    KeyInfoTable firstById_;
};

}  // namespace Orvane::Formats
