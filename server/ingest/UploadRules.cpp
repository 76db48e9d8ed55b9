#include "server/ingest/UploadRules.h"

#include <string>

namespace Orvane::Server {

bool UploadRules::IsSnapshotEventId(std::int32_t eventId) {
    return eventId == 0 || (eventId >= 50 && eventId <= 73) || eventId == 80;
}

Platform::Status UploadRules::CheckHeader(std::int32_t formatVersion) {
    if (formatVersion == kFormatVersion) return Platform::Ok();
    return Platform::MakeError("format version " + std::to_string(formatVersion) + ", expected " +
                               std::to_string(kFormatVersion));
}

Platform::Status UploadRules::CheckRecord(std::size_t index, const Services::DecodedSnapshot& snapshot) {
    // The record's name is put together only for a refusal: this runs for every record.
    const auto which = [&] {
        return "record " + std::to_string(index + 1) + " (seq " + std::to_string(snapshot.seq) + ")";
    };
    if (snapshot.version != kRecordVersion) {
        return Platform::MakeError(which() + " has record version " + std::to_string(snapshot.version) + ", expected " +
                                   std::to_string(kRecordVersion));
    }
    if (snapshot.platform != kPlatform) {
        return Platform::MakeError(which() + " has platform " + std::to_string(snapshot.platform) + ", expected " +
                                   std::to_string(kPlatform));
    }
    if (!IsSnapshotEventId(snapshot.eventId)) {
        return Platform::MakeError(which() + " has event id " + std::to_string(snapshot.eventId) +
                                   ", not one of the snapshot events");
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
