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

bool NamesAnotherPlayer(const std::string& fileName, const std::string& headerPlayerId) {
    if (fileName == "file.dat" || CharacterCount(fileName) < kPlayerIdCharacters) return false;
    return fileName.rfind(headerPlayerId, 0) != 0;
}

}  // namespace

Platform::Status UploadEndpoint::KeepServedKeysFile(const std::vector<std::uint8_t>& keysBytes) {
    ORVANE_ASSIGN_OR_RETURN(auto served, KeptKeysFile::FromBytes(keysBytes));
    ORVANE_RETURN_IF_ERROR(store_.KeepKeysFile(std::move(served)));
    ORVANE_ASSIGN_OR_RETURN(keysFiles_, store_.KeysFiles());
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
    if (NamesAnotherPlayer(parts->front().FileName(), batch->playerId)) {
        return Refuse("the part's file name names another player than the file's header");
    }
    // A player the store has no row of yet spends one of the address's new-player tokens.
    if (newPlayerRate_.PerMinute() != 0) {
        auto holds = store_.HoldsPlayer(batch->playerId);
        const bool isNew = holds && !*holds;
        if (isNew) {
            if (auto wait = newPlayerRate_.Take(clientAddress)) {
                ++limitedNewPlayers_;
                return TooMany("this address brings more than " + std::to_string(newPlayerRate_.PerMinute()) +
                                   " new players a minute; send the file again later",
                               *wait, UploadAnswer::OverNewPlayerRate);
            }
        }
    }

    std::string playerId = batch->playerId;
    batch->acceptedHour = HourOf(std::chrono::system_clock::now());
    auto outcome = store_.Store(std::move(*batch));
    if (!outcome) {
        // A store that does not answer (its database gone) is 503: the device keeps the file
        // and sends it again, and a balancer's health check sees the same.
        const int status = StatusFor(outcome.error());
        if (status == 503) return UploadReply{503, kStoreUnavailable, playerId};
        writeFailedAtMs_ = std::max<std::int64_t>(1, SteadyMs());
        return UploadReply{status, outcome.error().Describe(), playerId};
    }
    writeFailedAtMs_ = 0;
    std::string message =
        "stored " + std::to_string(outcome->added) + " new of " + std::to_string(outcome->records) + " snapshots";
    return UploadReply{200, std::move(message), std::move(playerId), 0, UploadAnswer::Accepted};
}

bool UploadEndpoint::WriteFailing() const {
    const std::int64_t failedAt = writeFailedAtMs_.load();
    return failedAt != 0 && SteadyMs() - failedAt < std::chrono::milliseconds(kWriteFailureMemory).count();
}

}  // namespace Orvane::Server
