// The /api/snapshots answer as text, written straight from the page's records: building a page of
// a thousand records as JSON values first, with each record's stored keys parsed into values of
// their own, costs several times what writing the text does. The answer is ApiJson's
// {"next": "SEQ.DIGEST", "player": ID, "snapshots": [...]} with the members in the same (sorted)
// order; each record's stored keys ([[id, type code, value], ...], KeyValuesJson's stored form)
// become [{"id": N, "type": "Name", "value": V}, ...], the value copied as stored, or null when the
// stored form does not read as one. Texts are escaped as JSON, invalid UTF-8 as U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/StoredPage.h"

namespace Orvane::Server {

class SnapshotPageText {
public:
    static std::string Of(const std::string& playerId, const SnapshotPage& page);
    // The same answer written from the page as the store read it, each record decoded into one
    // reused snapshot and its keys written from the decoded values; an error when a record does
    // not decode.
    static Platform::Result<std::string> Of(const std::string& playerId, const StoredPage& page);
    // One record's stored keys as the answer shows them, appended to `out`.
    static void AppendKeys(std::string& out, std::string_view stored);
};

}  // namespace Orvane::Server
