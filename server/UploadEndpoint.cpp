#include "server/UploadEndpoint.h"

#include <span>

#include "server/MultipartParser.h"
#include "server/UploadIngest.h"

namespace Orvane::Server {
namespace {

UploadReply Refuse(std::string why) { return UploadReply{400, std::move(why), {}}; }

}  // namespace

UploadReply UploadEndpoint::Handle(std::string_view contentType, std::string_view body) const {
    auto parts = MultipartParser::Parse(contentType, body);
    if (!parts) return Refuse("the body is not a valid multipart/form-data body: " + parts.error().Describe());
    if (parts->size() != 1) {
        return Refuse("the body must hold exactly one part, it holds " + std::to_string(parts->size()));
    }
    // The part's file name is a label chosen by the device; nothing here depends on it.
    std::string_view content = parts->front().content;
    std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    auto batch = UploadIngest::FromEncrypted(file, keys_, key_, iv_);
    if (!batch) return Refuse(batch.error().Describe());

    std::string playerId = batch->playerId;
    auto outcome = store_.Store(std::move(*batch));
    if (!outcome) return UploadReply{500, outcome.error().Describe(), playerId};
    std::string message = "stored " + std::to_string(outcome->added) + " new of " + std::to_string(outcome->records) +
                          " snapshots";
    return UploadReply{200, std::move(message), std::move(playerId)};
}

}  // namespace Orvane::Server
