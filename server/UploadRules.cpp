#include "server/UploadRules.h"

#include <string>

namespace Orvane::Server {

bool UploadRules::IsSnapshotEventId(std::int32_t eventId) {
    // Both ends of the range count: 50 and 73 pass, 49, 74 and 79 do not.
    return eventId == 0 || (eventId >= 50 && eventId <= 73) || eventId == 80;
}

Platform::Status UploadRules::Check(const Services::DecodedUpload& upload) {
    if (upload.version != kFormatVersion) {
        return Platform::MakeError("format version " + std::to_string(upload.version) + ", expected " +
                                   std::to_string(kFormatVersion));
    }
    for (std::size_t i = 0; i < upload.snapshots.size(); ++i) {
        const Services::DecodedSnapshot& snapshot = upload.snapshots[i];
        const std::string which = "record " + std::to_string(i + 1) + " (seq " + std::to_string(snapshot.seq) + ")";
        if (snapshot.version != kRecordVersion) {
            return Platform::MakeError(which + " has record version " + std::to_string(snapshot.version) +
                                       ", expected " + std::to_string(kRecordVersion));
        }
        if (snapshot.platform != kPlatform) {
            return Platform::MakeError(which + " has platform " + std::to_string(snapshot.platform) + ", expected " +
                                       std::to_string(kPlatform));
        }
        if (!IsSnapshotEventId(snapshot.eventId)) {
            return Platform::MakeError(which + " has event id " + std::to_string(snapshot.eventId) +
                                       ", not one of the snapshot events");
        }
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
