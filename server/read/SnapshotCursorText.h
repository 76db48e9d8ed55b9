// The text form of a page cursor in /api/snapshots, the same whichever store answers: "SEQ"
// (after every row of that sequence number) or "SEQ.DIGEST" (after that one row), SEQ a decimal
// whole number with an optional minus sign, DIGEST the row's 64 lowercase hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

class SnapshotCursorText {
public:
    // The cursor, or nothing when the text is not one of the two forms.
    static std::optional<SnapshotCursor> Parse(std::string_view text);
    // "SEQ.DIGEST"; "SEQ" for a row stored before digests, the only row of its sequence number.
    static std::string Format(const SnapshotCursor& cursor);
};

}  // namespace Orvane::Server
