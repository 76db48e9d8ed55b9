#include "server/ingest/UploadEndpoint.h"

#include <algorithm>
#include <span>

#include "server/http/ErrorStatus.h"
#include "server/ingest/MultipartParser.h"
#include "server/ingest/UploadIngest.h"
#include "server/ingest/UploadRules.h"

namespace Orvane::Server {
namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

UploadReply Refuse(std::string why) { return UploadReply{400, std::move(why), {}}; }

UploadReply TooMany(std::string why, std::chrono::seconds wait, UploadAnswer limit) {
    return UploadReply{429, std::move(why), {}, static_cast<int>(std::max<std::int64_t>(1, wait.count())), limit};
}

// The header holds the first 36 UTF-16 code units of the device's push id, and the device names
// the part after the whole id, or "file.dat" when it has none. Shorter names are labels only.
constexpr std::size_t kPlayerIdCharacters = 36;

std::size_t CharacterCount(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr const char* kNamesAnotherPlayer = "the part's file name names another player than the file's header";

bool NamesAnotherPlayer(const std::string& fileName, const std::string& headerPlayerId) {
    if (fileName == "file.dat" || CharacterCount(fileName) < kPlayerIdCharacters) return false;
    return fileName.rfind(headerPlayerId, 0) != 0;
}

}  // namespace

Platform::Status UploadEndpoint::KeepServedKeysFile(const std::vector<std::uint8_t>& keysBytes) {
    ORVANE_ASSIGN_OR_RETURN(auto served, KeptKeysFile::FromBytes(keysBytes));
    ORVANE_RETURN_IF_ERROR(store_.KeepKeysFile(std::move(served)));
    ORVANE_ASSIGN_OR_RETURN(keysFiles_, store_.KeysFiles());
    // Files are decoded with other keys files from now on: what was remembered goes the full path.
    answered_.ForgetAll();
    return Platform::Ok();
}

UploadReply UploadEndpoint::Handle(std::string_view contentType, std::string_view body,
                                   const std::string& clientAddress) const {
    if (auto wait = uploadRate_.Take(clientAddress)) {
        ++limitedUploads_;
        return TooMany("this address sends more than " + std::to_string(uploadRate_.PerMinute()) +
                           " uploads a minute; send the file again later",
                       *wait, UploadAnswer::OverUploadRate);
    }
    auto parts = MultipartParser::Parse(contentType, body);
    if (!parts) return Refuse("the body is not a valid multipart/form-data body: " + parts.error().Describe());
    if (parts->size() != 1) {
        return Refuse("the body must hold exactly one part, it holds " + std::to_string(parts->size()));
    }
    const auto& disposition = parts->front().dispositionParameters;
    if (disposition.count("filename") == 0 || disposition.count("name") != 0) {
        return Refuse("the part must have a filename and no name");
    }
    // Nothing is ever written under the part's file name; it is only compared with the header.
    std::string_view content = parts->front().content;
    std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    const std::string fileName = parts->front().FileName();
    // Read before the store is asked: a file stored on a connection opened after this count was
    // read is remembered under the older count, and so looked up again the full way.
    const std::uint64_t connections = store_.ConnectionsOpened();
    if (!answered_.Enabled()) return Decode(file, fileName, clientAddress, std::nullopt, connections, false);
    const AnsweredUploads::FileDigest fileDigest = AnsweredUploads::DigestOf(file);
    auto stored = answered_.Find(fileDigest, connections);
    if (!stored) return Decode(file, fileName, clientAddress, fileDigest, connections, false);

    // Its records were all stored when it was answered, and upload rows are never removed: the
    // full path would find every one of them stored and add nothing. What does not depend on the
    // decoding is checked as the full path checks it.
    if (NamesAnotherPlayer(fileName, stored->playerId)) {
        return Refuse(kNamesAnotherPlayer);
    }
    if (auto limited = OverNewPlayerRate(stored->playerId, clientAddress)) return std::move(*limited);
    UploadBatch known;
    known.playerId = stored->playerId;
    known.knownStoredUnder = connections;
    if (auto reply = StoreAndAnswer(std::move(known), stored->records)) return std::move(*reply);
    // The store connected again since, perhaps to a database without the file: the full way, the
    // new players' limit already applied.
    return Decode(file, fileName, clientAddress, fileDigest, store_.ConnectionsOpened(), true);
}

UploadReply UploadEndpoint::Decode(std::span<const std::uint8_t> file, const std::string& fileName,
                                   const std::string& clientAddress,
                                   const std::optional<AnsweredUploads::FileDigest>& fileDigest,
                                   std::uint64_t connections, bool newPlayerChecked) const {
    auto batch = keysFiles_.empty() ? UploadIngest::FromEncrypted(file, keys_, key_, iv_)
                                    : UploadIngest::FromEncrypted(file, keysFiles_, key_, iv_, !store_.DecodesOnRead());
    if (!batch) return Refuse(batch.error().Describe());
    if (auto id = UploadRules::CheckPlayerId(batch->playerId); !id) return Refuse(id.error().message);
    for (std::size_t i = 0; i < batch->records.size(); ++i) {
        std::optional<std::int64_t> previous;
        if (i > 0) previous = batch->records[i - 1].seq;
        if (auto kept = UploadRules::CheckSequence(i, previous, batch->records[i].seq); !kept) {
            return Refuse("the upload file is damaged: " + kept.error().message);
        }
    }
    if (NamesAnotherPlayer(fileName, batch->playerId)) {
        return Refuse(kNamesAnotherPlayer);
    }
    if (!newPlayerChecked) {
        if (auto limited = OverNewPlayerRate(batch->playerId, clientAddress)) return std::move(*limited);
    }
    const std::size_t records = batch->records.size();
    // A batch of records is never stale: there is an answer.
    UploadReply reply = *StoreAndAnswer(std::move(*batch));
    if (reply.status == 200 && fileDigest) answered_.Remember(*fileDigest, reply.playerId, records, connections);
    return reply;
}

// A player the store has no row of yet spends one of the address's new-player tokens.
std::optional<UploadReply> UploadEndpoint::OverNewPlayerRate(const std::string& playerId,
                                                             const std::string& clientAddress) const {
    if (newPlayerRate_.PerMinute() == 0) return std::nullopt;
    auto holds = store_.HoldsPlayer(playerId);
    const bool isNew = holds && !*holds;
    if (!isNew) return std::nullopt;
    auto wait = newPlayerRate_.Take(clientAddress);
    if (!wait) return std::nullopt;
    ++limitedNewPlayers_;
    return TooMany("this address brings more than " + std::to_string(newPlayerRate_.PerMinute()) +
                       " new players a minute; send the file again later",
                   *wait, UploadAnswer::OverNewPlayerRate);
}

std::optional<UploadReply> UploadEndpoint::StoreAndAnswer(UploadBatch batch, std::optional<std::size_t> records) const {
    std::string playerId = batch.playerId;
    batch.acceptedHour = HourOf(std::chrono::system_clock::now());
    auto outcome = store_.Store(std::move(batch));
    if (!outcome) {
        // A store that does not answer (its database gone) is 503: the device keeps the file
        // and sends it again, and a balancer's health check sees the same.
        const int status = StatusFor(outcome.error());
        if (status == 503) return UploadReply{503, kStoreUnavailable, playerId};
        writeFailedAtMs_ = std::max<std::int64_t>(1, SteadyMs());
        return UploadReply{status, outcome.error().Describe(), playerId};
    }
    if (outcome->stale) return std::nullopt;
    writeFailedAtMs_ = 0;
    std::string message = "stored " + std::to_string(outcome->added) + " new of " +
                          std::to_string(records.value_or(outcome->records)) + " snapshots";
    return UploadReply{200, std::move(message), std::move(playerId), 0, UploadAnswer::Accepted};
}

bool UploadEndpoint::WriteFailing() const {
    const std::int64_t failedAt = writeFailedAtMs_.load();
    return failedAt != 0 && SteadyMs() - failedAt < std::chrono::milliseconds(kWriteFailureMemory).count();
}

}  // namespace Orvane::Server
