#include "server/ingest/UploadEndpoint.h"

#include <algorithm>
#include <span>

#include "server/ingest/MultipartParser.h"
#include "server/ingest/UploadIngest.h"

namespace Orvane::Server {
namespace {

UploadReply Refuse(std::string why) { return UploadReply{400, std::move(why), {}}; }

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

UploadReply UploadEndpoint::Handle(std::string_view contentType, std::string_view body) const {
    auto parts = MultipartParser::Parse(contentType, body);
    if (!parts) return Refuse("the body is not a valid multipart/form-data body: " + parts.error().Describe());
    if (parts->size() != 1) {
        return Refuse("the body must hold exactly one part, it holds " + std::to_string(parts->size()));
    }
    // Nothing is ever written under the part's file name; it is only compared with the header.
    std::string_view content = parts->front().content;
    std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    auto batch = keysFiles_.empty() ? UploadIngest::FromEncrypted(file, keys_, key_, iv_)
                                    : UploadIngest::FromEncrypted(file, keysFiles_, key_, iv_, !store_.DecodesOnRead());
    if (!batch) return Refuse(batch.error().Describe());
    if (NamesAnotherPlayer(parts->front().FileName(), batch->playerId)) {
        return Refuse("the part's file name names another player than the file's header");
    }

    std::string playerId = batch->playerId;
    auto outcome = store_.Store(std::move(*batch));
    if (!outcome) {
        // A store that does not answer at all (its database gone) is 503: the device keeps the
        // file and sends it again, and a balancer's health check sees the same.
        if (!store_.Healthy()) return UploadReply{503, kStoreUnavailable, playerId};
        return UploadReply{500, outcome.error().Describe(), playerId};
    }
    std::string message =
        "stored " + std::to_string(outcome->added) + " new of " + std::to_string(outcome->records) + " snapshots";
    return UploadReply{200, std::move(message), std::move(playerId)};
}

}  // namespace Orvane::Server
