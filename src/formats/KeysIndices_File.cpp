/*
 * Verifies and parses the binary keys file, then indexes its keys for lookup by id and event. Both
 * entry points check the trailing sum before reading anything else and share one body parser,
 * which hands over each entry through a callback. ToObject puts the same key objects in the
 * instance and in the shared list, while Parse fills only its own object.
 */
#include "orvane/formats/KeysIndices_File.h"

#include <functional>
#include <numeric>

#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/common/ByteReader.h"

namespace Orvane::Formats {

using Platform::ByteReader;
using Platform::MakeError;
using Platform::Result;
using Platform::Status;

namespace {

// The length counts UTF-16 code units, so 3 takes 6 bytes. A negative one is refused before the
// cast, which would make it huge.
Result<std::string> ReadText(ByteReader& reader, const char* what) {
    const std::size_t offset = reader.position();
    ORVANE_ASSIGN_OR_RETURN(auto count, reader.ReadI32(what));
    if (count < 0) return MakeError(std::string("negative length ") + std::to_string(count) + " of " + what, offset);
    ORVANE_ASSIGN_OR_RETURN(auto bytes, reader.ReadBytes(2 * static_cast<std::size_t>(count), what));
    return Utf16ToUtf8(ReadUtf16Le(bytes));
}

// The reads follow the file's field order and cannot be rearranged. Only bit 0 of the flags is
// used, and the four texts are present for keys that are not automatic too.
Result<KeyInfo> ReadKeyEntry(ByteReader& reader) {
    KeyInfo key;
    ORVANE_ASSIGN_OR_RETURN(key.ID, reader.ReadI32("key id"));
    ORVANE_ASSIGN_OR_RETURN(auto flags, reader.ReadU8("key flags"));
    key.IsAutoKey = (flags & 0x01) != 0;
    for (auto [field, what] :
         {std::pair{&key.SceneName, "scene name"}, std::pair{&key.ObjectName, "object name"},
          std::pair{&key.ComponentTypeName, "component type name"}, std::pair{&key.PropertyName, "property name"}}) {
        ORVANE_ASSIGN_OR_RETURN(*field, ReadText(reader, what));
    }
    ORVANE_ASSIGN_OR_RETURN(key.ValueTypeID, reader.ReadI32("value type id"));
    ORVANE_ASSIGN_OR_RETURN(key.EventID, reader.ReadI32("event id"));
    ORVANE_ASSIGN_OR_RETURN(key.Name, ReadText(reader, "key name"));
    return key;
}

Status CheckChecksum(std::span<const std::uint8_t> data) {
    // Must come first: size() - 1 would wrap on empty data.
    if (data.empty()) return MakeError("empty keys-indices file", 0);
    const std::uint8_t expected = KeysIndices_File::ComputeAdditionChecksum(data.first(data.size() - 1));
    if (expected != data.back())
        return MakeError("checksum mismatch: last byte is " + std::to_string(data.back()) + ", sum of the rest is " +
                             std::to_string(expected),
                         data.size() - 1);
    return Platform::Ok();
}

// Parses the body after the checksum was verified. `started` runs once the header is read,
// before the first entry; `read` receives each entry as it completes.
Status ParseBody(std::span<const std::uint8_t> body, std::int64_t& timeStamp, const std::function<void()>& started,
                 const std::function<void(KeyInfoPtr)>& read) {
    ByteReader reader(body);
    ORVANE_ASSIGN_OR_RETURN(timeStamp, reader.ReadI64("time stamp"));
    ORVANE_ASSIGN_OR_RETURN(auto count, reader.ReadI32("key count"));
    started();
    // A zero or negative count gives no keys, and bytes after the last entry stay unread.
    for (std::int32_t i = 0; i < count; ++i) {
        ORVANE_ASSIGN_OR_RETURN(auto key, ReadKeyEntry(reader));
        read(std::make_shared<const KeyInfo>(std::move(key)));
    }
    return Platform::Ok();
}

}  // namespace

std::uint8_t KeysIndices_File::ComputeAdditionChecksum(std::span<const std::uint8_t> data) {
    // Bytes 0xFF and 0x02 add up to 0x101 and give 0x01; no bytes give 0.
    return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u) & 0xFF);
}

bool KeysIndices_File::ToObject(std::span<const std::uint8_t> data, Platform::LogSink& log) {
    if (data.empty()) {
        log.Write(Platform::LogLevel::Error, "Loading Keys Failure::empty keys-indices file :: at offset 0");
        return false;
    }
    if (!CheckChecksum(data)) {
        log.Write(Platform::LogLevel::Error, "Keys File Checksum Failure");
        return false;
    }
    // The instance's keys go at once, but the shared list is cleared only once the header is read,
    // so a file cut off within it leaves that list as it was.
    keys_.clear();
    const Status status = ParseBody(
        data.first(data.size() - 1), timeStampTicks_, [] { Keys.clear(); },
        [this](KeyInfoPtr key) {
            keys_.push_back(key);
            Keys.push_back(std::move(key));
        });
    // Runs after a failed parse as well, because the tables hold raw pointers to keys that the
    // clear above may have freed.
    BuildIndex();
    if (!status) {
        const Platform::Error& error = status.error();
        log.Write(Platform::LogLevel::Error, "Loading Keys Failure::" + error.message + " :: at offset " +
                                                 std::to_string(error.offset.value_or(0)));
        return false;
    }
    IsKeysLoaded = true;
    return true;
}

Result<KeysIndices_File> KeysIndices_File::Parse(std::span<const std::uint8_t> data) {
    ORVANE_RETURN_IF_ERROR(CheckChecksum(data));
    KeysIndices_File file;
    ORVANE_RETURN_IF_ERROR(ParseBody(
        data.first(data.size() - 1), file.timeStampTicks_, [] {},
        [&file](KeyInfoPtr key) { file.keys_.push_back(std::move(key)); }));
    file.BuildIndex();
    return file;
}

// With id 7 declared for events 50 and 60 in that order, FindKey finds 60 exactly, and event 99
// falls back to the key for 50. Any change to keys_ needs a rebuild.
void KeysIndices_File::BuildIndex() {
    byIdAndEvent_.Reset(keys_.size());
    firstById_.Reset(keys_.size());
    for (const KeyInfoPtr& key : keys_) {
        byIdAndEvent_.AddFirst(IdAndEvent(key->ID, key->EventID), key.get());
        firstById_.AddFirst(static_cast<std::uint32_t>(key->ID), key.get());
    }
}

}  // namespace Orvane::Formats
