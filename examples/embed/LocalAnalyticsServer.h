// The analytics server inside the game's process, behind the services' HttpClient interface:
// it answers the two control files (asking for the level-end event with two keys) and takes
// the upload, decrypting and decoding it as the real server would. A shipping game installs the
// libcurl client (platform/http/CurlHttpClient.h) pointed at the maker's server instead.
// Answers arrive on the next frame, on the main loop, as a real client's would.
#pragma once

#include <string>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/HttpClient.h"

namespace Embed {

class LocalAnalyticsServer final : public Orvane::Platform::HttpClient {
public:
    // The server's id of the snapshot event Level_Finished.
    static constexpr std::int32_t LevelFinishedEventId = 59;

    explicit LocalAnalyticsServer(Orvane::Platform::Engine& engine);

    Orvane::Platform::Completion<Orvane::Platform::HttpResponse> Get(const std::string& url) override;
    Orvane::Platform::Completion<Orvane::Platform::HttpResponse> PostMultipart(
        const std::string& url, Orvane::Platform::MultipartFilePart part) override;

    // Every snapshot of every accepted upload, in order.
    const std::vector<Orvane::Formats::DecodedSnapshot>& Received() const { return received_; }
    // Why the last upload was refused; empty when none was.
    const std::string& LastRefusal() const { return lastRefusal_; }

private:
    Orvane::Platform::Completion<Orvane::Platform::HttpResponse> Answer(long status,
                                                                        std::vector<std::uint8_t> body = {});

    Orvane::Platform::Engine& engine_;
    Orvane::Formats::KeysIndices_File keys_;
    std::vector<std::uint8_t> controlFile_;
    std::vector<std::uint8_t> keysFile_;
    std::vector<Orvane::Formats::DecodedSnapshot> received_;
    std::string lastRefusal_;
};

}  // namespace Embed
