/*
 * Turns a page of snapshots into JSON text, either from records whose keys are kept as JSON text
 * or from the stored bytes of a page. Both Of overloads guess the size, open a PageWriter over the
 * result string, put the head and pass each record to WriteRecord with two callables for the
 * digest and the keys. Keys kept as text go through StoredKeysReader, which checks them as it
 * copies. Finish must come last, as it cuts the string to the part that was written.
 */
#include "server/read/SnapshotPageText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "orvane/formats/KeyValueTypes.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "server/read/ApiJson.h"
#include "server/read/SnapshotCursorText.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/Utf8Sequence.h"

namespace Orvane::Server {
namespace {

// The longest value, -9223372036854775808, takes 20 characters, so 24 always suffice and the
// conversion cannot run out of room.
void AppendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A JSON string: quotes, backslashes and control characters escaped, invalid UTF-8 as U+FFFD.
void AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Built at compile time: true for 0x20 to 0x7F but the quote and the backslash. Bytes from
    // 0x80 up stay false, so they leave the fast run and get the UTF-8 check.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return plain;
    }();
    const auto plain = [](unsigned char c) { return kPlain[c]; };
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        // Most text needs nothing done: copied a run at a time.
        std::size_t run = i;
        while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A length of 0 marks a byte that begins no valid sequence. Only that byte is replaced
            // and reading goes on at the next, so "a", 0xFF, "b" keeps both letters around one
            // U+FFFD.
            const std::size_t length = Utf8SequenceLength(text, i);
            out.append(length == 0 ? kReplacementCharacter : text.substr(i, length));
            i += length == 0 ? 1 : length;
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

// Reads the stored form of a record's keys strictly, so that what it copies is valid JSON.
class StoredKeysReader {
public:
    // Keeps only a view: the text must outlive the reader and the views Scalar returns.
    explicit StoredKeysReader(std::string_view text) : text_(text) {}

    // Steps past the character only when it matches, so after a refusal the caller can try another
    // one, as AppendReadKeys does with ']' and then ','.
    bool Take(char c) {
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool AtEnd() {
        SkipSpace();
        return at_ == text_.size();
    }
    // Returns nothing for a number beyond 32 bits as well as for text that is no number; in both
    // cases the position stays at the number's start.
    std::optional<std::int32_t> Integer() {
        SkipSpace();
        std::int32_t value = 0;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
        if (error != std::errc{}) return std::nullopt;
        const std::size_t next = static_cast<std::size_t>(end - text_.data());
        // A fraction or an exponent makes it no whole number.
        if (next < text_.size() && (text_[next] == '.' || text_[next] == 'e' || text_[next] == 'E')) {
            return std::nullopt;
        }
        at_ = next;
        return value;
    }
    // The text of one JSON value that is not an array or object.
    std::optional<std::string_view> Scalar() {
        SkipSpace();
        // Taken after the spaces, so the returned view begins with the value itself.
        const std::size_t start = at_;
        if (at_ >= text_.size()) return std::nullopt;
        const char first = text_[at_];
        bool read = false;
        if (first == '"') {
            read = String();
        } else if (first == 't' || first == 'f' || first == 'n') {
            // Only the word's own letters are compared. "trueX" reads as true here and is refused
            // by the caller, which then finds X in place of ']'.
            for (std::string_view word : {"true", "false", "null"}) {
                if (text_.substr(at_, word.size()) == word) {
                    at_ += word.size();
                    read = true;
                    break;
                }
            }
        } else {
            // An array or object also lands here and fails, since Number accepts neither '[' nor
            // '{'. A failed read may leave the position inside the value, so the caller has to
            // give up.
            read = Number();
        }
        if (!read) return std::nullopt;
        return text_.substr(start, at_ - start);
    }

private:
    void SkipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    bool Digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    bool Digits() {
        if (!Digit()) return false;
        while (Digit()) ++at_;
        return true;
    }
    bool Is(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool Number() {
        if (Is('-')) ++at_;
        // JSON allows no leading zeros, so a 0 ends the whole part: for 012 this reads 0, and the
        // 12 left over makes the caller's Take(']') fail.
        if (Is('0')) {
            ++at_;
        } else if (!Digits()) {
            return false;
        }
        if (Is('.')) {
            ++at_;
            // At least one digit must follow the point, and likewise the exponent sign below: "1."
            // and "1e+" are refused.
            if (!Digits()) return false;
        }
        if (Is('e') || Is('E')) {
            ++at_;
            if (Is('+') || Is('-')) ++at_;
            if (!Digits()) return false;
        }
        return true;
    }
    // Expects the position on the opening quote and leaves it after the closing one. Escapes are
    // checked but not decoded, as the value is copied out as it stands.
    bool String() {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= text_.size()) return false;
                const char escaped = text_[at_];
                if (escaped == 'u') {
                    for (int k = 1; k <= 4; ++k) {
                        const char h = at_ + k < text_.size() ? text_[at_ + k] : '\0';
                        const bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
                        if (!hex) return false;
                    }
                    // The u and its four digits; the backslash was passed above.
                    at_ += 5;
                } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
                    ++at_;
                } else {
                    return false;
                }
                continue;
            }
            const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(text_, at_);
            // Unlike AppendString, invalid UTF-8 is not replaced here: it fails the whole read,
            // and the keys become null.
            if (length == 0) return false;
            at_ += length;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The keys as the answer shows them, or nothing when the stored form does not read.
bool AppendReadKeys(std::string& out, std::string_view stored) {
    StoredKeysReader reader(stored);
    // Pieces are appended while reading goes on, so a false return can leave half an array in
    // `out`; AppendKeys takes it back.
    if (!reader.Take('[')) return false;
    out.push_back('[');
    if (reader.Take(']')) {
        out.push_back(']');
        return reader.AtEnd();
    }
    // With [[7,T,true],[9,T,2]] each turn reads one inner array and writes one object with id 7,
    // then 9. After a comma the loop demands another '[', so a trailing comma is refused.
    for (bool first = true;; first = false) {
        if (!reader.Take('[')) return false;
        const auto id = reader.Integer();
        if (!id || !reader.Take(',')) return false;
        const auto type = reader.Integer();
        if (!type || !reader.Take(',')) return false;
        const auto value = reader.Scalar();
        if (!value || !reader.Take(']')) return false;
        if (!first) out.push_back(',');
        out.append("{\"id\":");
        AppendNumber(out, *id);
        out.append(",\"type\":");
        AppendString(out, Formats::KeyValueTypeName(Formats::KeyValueTypeFromId(*type)));
        out.append(",\"value\":");
        out.append(*value);
        out.push_back('}');
        if (reader.Take(']')) break;
        if (!reader.Take(',')) return false;
    }
    out.push_back(']');
    // Anything but spaces after the closing bracket makes the read fail.
    return reader.AtEnd();
}

}  // namespace

void SnapshotPageText::AppendKeys(std::string& out, std::string_view stored) {
    // A failed read removes only what it added itself; text the caller already had in `out` stays.
    const std::size_t start = out.size();
    if (AppendReadKeys(out, stored)) return;
    out.resize(start);
    out.append("null");
}

namespace {

// The answer written through a pointer into room made ahead in `out`, grown as each record needs:
// appending to a string piece by piece costs more than the formatting of a record.
class PageWriter {
public:
    // Until Finish the string must be changed through this writer alone, since at_ points into its
    // buffer.
    explicit PageWriter(std::string& out, std::size_t room) : out_(out) {
        out_.resize(room);
        at_ = out_.data();
    }
    // Room for `bytes` more characters from at().
    void Room(std::size_t bytes) {
        // Measured before the resize, which may move the buffer and leave at_ dangling; the
        // pointer is then rebuilt from this offset. With 1000 characters, 990 used and 200 wanted,
        // the size becomes max(2000, 1190) = 2000.
        const auto used = static_cast<std::size_t>(at_ - out_.data());
        if (out_.size() - used >= bytes) return;
        out_.resize(std::max(2 * out_.size(), used + bytes));
        at_ = out_.data() + used;
    }
    // A reference to the member itself, so raw writes can advance it and a holder still sees the
    // right place after Room has moved the buffer.
    char*& at() { return at_; }
    void Put(std::string_view text) {
        Room(text.size());
        at_ = std::copy(text.begin(), text.end(), at_);
    }
    // Without this the answer would end in the unused NUL characters of the room made ahead.
    void Finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

private:
    std::string& out_;
    char* at_;
};

char* WriteLiteral(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// Makes no room of its own: the caller must have 24 characters free at `at`. Negative values skip
// the short path and go to to_chars.
template <typename T>
char* WriteNumber(char* at, T value) {
    // Event ids, platforms and versions are mostly one or two digits.
    if (value >= 0 && value < 100) {
        if (value >= 10) *at++ = static_cast<char>('0' + value / 10);
        *at++ = static_cast<char>('0' + value % 10);
        return at;
    }
    return std::to_chars(at, at + 24, value).ptr;
}

// A record's members but its digest and keys: names, five numbers and a time.
constexpr std::size_t kRecordRoom = 128 + 5 * 24 + SnapshotTimeWriter::kRoom;

// Keys kept as stored JSON text, written as the API shows them.
void PutStoredKeys(PageWriter& out, const std::string& keysJson, std::string& scratch) {
    // Clearing keeps the capacity, so one scratch string serves all records of a page with few
    // allocations.
    scratch.clear();
    SnapshotPageText::AppendKeys(scratch, keysJson);
    out.Put(scratch);
}

// The members of one snapshot in their (sorted) order; `digest` and `keys` write their values
// through the writer, which has room for kRecordRoom more characters when they are called.
template <typename Digest, typename Keys>
void WriteRecord(PageWriter& out, SnapshotTimeWriter& times, std::int64_t seq, std::int32_t version,
                 std::int32_t eventId, std::int32_t platform, std::int64_t timeMs, const Digest& digest,
                 const Keys& keys) {
    out.Room(kRecordRoom);
    out.at() = WriteLiteral(out.at(), "{\"digest\":");
    digest();
    // The digest has used up an unknown share of the room, so the full amount is asked for again;
    // the same holds after the keys.
    out.Room(kRecordRoom);
    // Has to be a reference: keys() may grow the string and move the buffer, and a copied pointer
    // would then write into freed memory.
    char*& at = out.at();
    at = WriteLiteral(at, ",\"event_id\":");
    at = WriteNumber(at, eventId);
    at = WriteLiteral(at, ",\"keys\":");
    keys();
    out.Room(kRecordRoom);
    at = WriteLiteral(at, ",\"platform\":");
    at = WriteNumber(at, platform);
    at = WriteLiteral(at, ",\"seq\":");
    at = WriteNumber(at, seq);
    at = WriteLiteral(at, ",\"time\":\"");
    at = times.Write(at, timeMs);
    at = WriteLiteral(at, "\",\"time_ms\":");
    at = WriteNumber(at, timeMs);
    at = WriteLiteral(at, ",\"version\":");
    at = WriteNumber(at, version);
    *at++ = '}';
}

// A JSON string put through the writer.
void PutString(PageWriter& out, std::string_view text, std::string& scratch) {
    scratch.clear();
    AppendString(scratch, text);
    out.Put(scratch);
}

void PutHead(PageWriter& out, const std::string& playerId, const std::optional<SnapshotCursor>& next,
             std::string& scratch) {
    out.Put("{");
    // A page without a following one has no "next" member at all, rather than a null.
    if (next) {
        out.Put("\"next\":");
        PutString(out, SnapshotCursorText::Format(*next), scratch);
        out.Put(",");
    }
    out.Put("\"player\":");
    PutString(out, playerId, scratch);
    out.Put(",\"snapshots\":[");
}

}  // namespace

std::string SnapshotPageText::Of(const std::string& playerId, const SnapshotPage& page) {
    std::string text;
    // A guess, not a limit, as Put and Room grow the string when needed. A record with a
    // 64-character digest and 100 characters of keys counts 160 + 64 + 800 = 1024.
    std::size_t room = 64 + playerId.size();
    for (const SnapshotRecord& record : page.records) room += 160 + record.digest.size() + 8 * record.keysJson.size();
    PageWriter out(text, room);  // a key takes about five times its stored length
    std::string scratch;
    PutHead(out, playerId, page.next, scratch);
    SnapshotTimeWriter times;
    for (std::size_t i = 0; i < page.records.size(); ++i) {
        const SnapshotRecord& record = page.records[i];
        if (i > 0) out.Put(",");
        WriteRecord(
            out, times, record.seq, record.version, record.eventId, record.platform, record.timeMs,
            [&] { PutString(out, record.digest, scratch); }, [&] { PutStoredKeys(out, record.keysJson, scratch); });
    }
    out.Put("]}");
    out.Finish();
    return text;
}

Platform::Result<std::string> SnapshotPageText::Of(const std::string& playerId, const StoredPage& page) {
    std::string text;
    std::size_t room = 64 + playerId.size();
    // About what a record of plain bytes takes; a record that takes more grows the room.
    for (const StoredPageRecord& record : page.records) room += 200 + 4 * std::size_t{record.length};
    PageWriter out(text, room);
    std::string scratch;
    PutHead(out, playerId, page.next, scratch);
    SnapshotTimeWriter times;
    Formats::DecodedSnapshot snapshot;
    for (std::size_t i = 0; i < page.records.size(); ++i) {
        const StoredPageRecord& record = page.records[i];
        if (i > 0) out.Put(",");
        const auto digest = [&] {
            const auto bytes = page.DigestOf(record);
            if (record.digestKind == 't') {
                PutString(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), scratch);
                return;
            }
            // Two digits a byte and the two quotes: 32 bytes need 66 characters.
            out.Room(2 + 2 * bytes.size());
            char*& at = out.at();
            *at++ = '"';
            // A kind that is neither 't' nor 'h' leaves an empty string between the quotes.
            if (record.digestKind == 'h') at = UploadRowFormat::WriteHex(at, bytes);
            *at++ = '"';
        };
        // With a keys file the bytes are an upload record that its key definitions decode; without
        // one they are in the stored form, whose keys are already JSON text.
        if (record.keysFile) {
            if (auto decoded = Formats::DecodeUploadRecordInto(page.BytesOf(record), record.keysFile->keys, snapshot);
                !decoded) {
                // The text written so far is dropped: one bad record fails the whole page, while
                // unreadable keys text only gives that record null keys.
                return Platform::MakeError("a stored snapshot does not decode: " + decoded.error().Describe());
            }
            WriteRecord(out, times, record.seq, snapshot.version, snapshot.eventId, snapshot.platform, snapshot.timeMs,
                        digest, [&] {
                            // WriteApi gets a bare pointer and cannot grow the string, so its room
                            // has to be made first.
                            out.Room(KeyValuesJson::ApiRoom(snapshot.keys));
                            out.at() = KeyValuesJson::WriteApi(out.at(), snapshot.keys);
                        });
        } else {
            ORVANE_ASSIGN_OR_RETURN(const auto stored, UploadRowFormat::ReadStoredForm(page.BytesOf(record)));
            WriteRecord(out, times, record.seq, stored.version, stored.eventId, stored.platform, stored.timeMs, digest,
                        [&] { PutStoredKeys(out, stored.keysJson, scratch); });
        }
    }
    out.Put("]}");
    out.Finish();
    return text;
}

}  // namespace Orvane::Server
