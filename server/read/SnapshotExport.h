// One line per snapshot for the raw export: CSV with the columns player, seq, time, time_ms,
// event, event_id, then one per key name the keys-indices file declares (in name order) and
// other_keys (a JSON object of the keys the file does not name); or JSON lines,
// {"player", "seq", "time", "time_ms", "event", "event_id", "keys": {NAME: VALUE, ...}}.
// "time" is the device's wall-clock reading, as in /api/snapshots.
#pragma once

#include <string>
#include <vector>

#include "server/read/KeyCatalog.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

class SnapshotExport {
public:
    enum class Form { Csv, JsonLines };

    SnapshotExport(const KeyCatalog& catalog, std::vector<std::string> keyNames, Form form);

    std::string Header() const;  // empty for JSON lines
    std::string Line(const std::string& playerId, const SnapshotRecord& record) const;
    const char* ContentType() const;

private:
    const KeyCatalog& catalog_;
    std::vector<std::string> keyNames_;
    Form form_;
};

}  // namespace Orvane::Server
