/*
 * Turns a page of raw record bytes into SnapshotRecords, in the same order and with the same next
 * cursor. Each record takes one of two paths, by whether it has a keys file, and one failing
 * record fails the whole page.
 */
#include "server/store/StoredPage.h"

#include "orvane/formats/UploadFileDecoder.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

std::string StoredPage::DigestText(const StoredPageRecord& record) const {
    std::string text;
    UploadRowFormat::AppendDigestText(text, record.digestKind, DigestOf(record));
    return text;
}

Platform::Result<SnapshotPage> StoredPage::Decoded() const {
    SnapshotPage page;
    page.next = next;
    page.records.reserve(records.size());
    // Shared by all records of the page, so each one must be copied out into its SnapshotRecord
    // before the next decode overwrites it.
    Formats::DecodedSnapshot snapshot;
    std::string scratch;
    for (const StoredPageRecord& stored : records) {
        SnapshotRecord record;
        if (stored.keysFile) {
            if (auto decoded = Formats::DecodeUploadRecordInto(BytesOf(stored), stored.keysFile->keys, snapshot);
                !decoded) {
                return Platform::MakeError("a stored snapshot does not decode: " + decoded.error().Describe());
            }
            record = SnapshotRecord{0,
                                    snapshot.version,
                                    snapshot.eventId,
                                    snapshot.platform,
                                    snapshot.timeMs,
                                    KeyValuesJson::ToStored(snapshot.keys, scratch)};
        } else {
            ORVANE_ASSIGN_OR_RETURN(record, UploadRowFormat::ReadStoredForm(BytesOf(stored)));
        }
        // Both paths leave seq and digest to be set here, from the page's own entry; the 0 given
        // above is only a placeholder.
        record.seq = stored.seq;
        record.digest = DigestText(stored);
        page.records.push_back(std::move(record));
    }
    return page;
}

}  // namespace Orvane::Server
