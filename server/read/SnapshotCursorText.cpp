/*
 * Converts page cursors to and from text, refusing whatever does not match a form in full rather
 * than reading part of it.
 */
#include "server/read/SnapshotCursorText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace Orvane::Server {
namespace {

constexpr std::size_t kDigestLength = 64;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::optional<SnapshotCursor> SnapshotCursorText::Parse(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view seqText = text.substr(0, dot);
    SnapshotCursor cursor;
    // Digits with an optional "-", all of the text before the dot, within 64 bits.
    auto [end, error] = std::from_chars(seqText.data(), seqText.data() + seqText.size(), cursor.seq);
    // Comparing end with the end of the text refuses trailing characters such as "12x"; from_chars
    // itself refuses empty text, a leading "+" and spaces.
    if (error != std::errc{} || end != seqText.data() + seqText.size()) return std::nullopt;
    if (dot == std::string_view::npos) return cursor;
    const std::string_view digest = text.substr(dot + 1);
    // A dot promises a digest, so "12." is refused instead of being read as "12".
    if (digest.size() != kDigestLength || !std::all_of(digest.begin(), digest.end(), IsLowerHex)) return std::nullopt;
    cursor.digest = std::string(digest);
    return cursor;
}

std::string SnapshotCursorText::Format(const SnapshotCursor& cursor) {
    std::string text = std::to_string(cursor.seq);
    if (!cursor.digest.empty()) text += "." + cursor.digest;
    return text;
}

}  // namespace Orvane::Server
