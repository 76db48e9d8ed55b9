#include "server/store/PagePicker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "server/store/RecordPacking.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {
namespace {

// A digest as the read side shows it, in `hex` for a SHA-256.
std::string_view DigestText(char kind, std::span<const std::uint8_t> digest, std::string& hex) {
    if (kind != 'h') return {reinterpret_cast<const char*>(digest.data()), kind == 't' ? digest.size() : 0};
    hex.clear();
    UploadRowFormat::AppendDigestText(hex, kind, digest);
    return hex;
}

// Two digests in the order of their texts. A SHA-256's hex digits keep its bytes' order, so two of
// them compare as bytes; only a mix with other digest texts needs the texts.
int CompareDigests(char kindA, std::span<const std::uint8_t> a, char kindB, std::span<const std::uint8_t> b) {
    if (kindA == 'h' && kindB == 'h') return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    std::string hexA, hexB;
    return DigestText(kindA, a, hexA).compare(DigestText(kindB, b, hexB));
}

}  // namespace

PagePicker::PagePicker(const std::optional<SnapshotCursor>& after, std::size_t limit)
    // Without a cursor the page starts before the smallest sequence number a record can hold.
    : afterSeq_(after ? after->seq : std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1),
      limit_(std::clamp<std::size_t>(limit, 1, SnapshotStorage::kMaxPageRows)) {
    candidates_.reserve(limit_ + 1);
    if (!after || after->digest.empty()) return;
    if (UploadRowFormat::Sha256 sha; UploadRowFormat::Sha256Of(after->digest, sha)) {
        cursorKind_ = 'h';
        cursorDigest_.assign(sha.begin(), sha.end());
    } else {
        cursorKind_ = 't';
        cursorDigest_.assign(after->digest.begin(), after->digest.end());
    }
}

bool PagePicker::AfterCursor(std::int64_t seq, char digestKind, std::span<const std::uint8_t> digest) const {
    if (seq != afterSeq_) return seq > afterSeq_;
    return cursorKind_ != 0 && CompareDigests(digestKind, digest, cursorKind_, cursorDigest_) > 0;
}

bool PagePicker::Before(const Candidate& a, const Candidate& b) const {
    if (a.seq != b.seq) return a.seq < b.seq;
    return CompareDigests(a.digestKind, DigestOf(a), b.digestKind, DigestOf(b)) < 0;
}

void PagePicker::KeepFirst() {
    if (candidates_.size() <= limit_ + 1) return;
    const auto before = [this](const Candidate& a, const Candidate& b) { return Before(a, b); };
    // Uploads mostly come in the order of their records: then the first are first already.
    if (!std::is_sorted(candidates_.begin(), candidates_.end(), before)) {
        std::nth_element(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(limit_),
                         candidates_.end(), before);
    }
    candidates_.resize(limit_ + 1);
}

Platform::Status PagePicker::Take(const ScannedUpload& upload) {
    const auto index = static_cast<std::uint32_t>(uploads_.size());
    const std::size_t found = candidates_.size();
    // The digests stay where they are in a copy of the whole key set, made at once.
    const std::size_t keySetAt = digests_.size();
    digests_.insert(digests_.end(), upload.keySet.begin(), upload.keySet.end());
    std::size_t at = 0;
    lengths_.clear();
    const auto visited =
        UploadRowFormat::VisitEntries(upload.keySet, [&](std::int64_t seq, std::uint32_t length, char digest,
                                                         std::span<const std::uint8_t> bytes) {
            const std::size_t offset = at;
            at += length;
            lengths_.push_back(length);
            if (!AfterCursor(seq, digest, bytes)) return;
            const auto digestOffset = static_cast<std::uint32_t>(keySetAt + (bytes.data() - upload.keySet.data()));
            candidates_.push_back(Candidate{seq, index, static_cast<std::uint32_t>(offset), length, digestOffset,
                                            static_cast<std::uint8_t>(bytes.size()), digest});
        });
    if (!visited || candidates_.size() == found) digests_.resize(keySetAt);
    ORVANE_RETURN_IF_ERROR(visited);
    if (candidates_.size() == found) return Platform::Ok();
    const char* fault = nullptr;
    auto records = RecordPacking::Unpack(upload.records, lengths_, unpacked_);
    if (!records) {
        fault = "a stored upload's records do not match its key set";
    } else if (upload.namesKeysFile && !upload.keysFile) {
        fault = "a stored upload's keys file is not kept";
    }
    uploads_.push_back(
        KeptUpload{static_cast<std::uint32_t>(bytes_.size()), upload.namesKeysFile ? upload.keysFile : nullptr, fault});
    if (!fault) bytes_.insert(bytes_.end(), records->begin(), records->end());
    if (candidates_.size() > 4 * (limit_ + 1)) KeepFirst();
    return Platform::Ok();
}

std::int64_t PagePicker::LargestSeq() {
    KeepFirst();
    std::int64_t largest = afterSeq_;
    for (const Candidate& c : candidates_) largest = std::max(largest, c.seq);
    return largest;
}

Platform::Result<StoredPage> PagePicker::Finish() {
    KeepFirst();
    const auto before = [this](const Candidate& a, const Candidate& b) { return Before(a, b); };
    if (!std::is_sorted(candidates_.begin(), candidates_.end(), before)) {
        std::sort(candidates_.begin(), candidates_.end(), before);
    }
    StoredPage page;
    if (candidates_.size() > limit_) {
        candidates_.resize(limit_);
        const Candidate& last = candidates_.back();
        std::string digest;
        UploadRowFormat::AppendDigestText(digest, last.digestKind, DigestOf(last));
        page.next = SnapshotCursor{last.seq, std::move(digest)};
    }
    page.records.reserve(candidates_.size());
    std::vector<bool> keepsFile(uploads_.size(), false);
    for (const Candidate& c : candidates_) {
        const KeptUpload& upload = uploads_[c.upload];
        if (upload.fault) return Platform::MakeError(upload.fault);
        page.records.push_back(StoredPageRecord{c.seq, upload.keysFile.get(), upload.base + c.offset, c.length,
                                                c.digestKind, c.digestLength, c.digestOffset});
        if (upload.keysFile && !keepsFile[c.upload]) {
            keepsFile[c.upload] = true;
            page.keysFiles.push_back(upload.keysFile);
        }
    }
    page.bytes = std::move(bytes_);
    page.digests = std::move(digests_);
    return page;
}

}  // namespace Orvane::Server
