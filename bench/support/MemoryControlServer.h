// Serves the two control files from memory, answering on the main loop as the real client
// does; uploads are refused, so nothing leaves the upload file while a benchmark runs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvane/analytics_pipeline/AnalyticsExchange.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/HttpClient.h"

namespace Orvane::Bench {

class MemoryControlServer final : public Platform::HttpClient {
public:
    MemoryControlServer(Platform::Engine& engine, std::vector<std::uint8_t> control, std::vector<std::uint8_t> keys)
        : engine_(engine), control_(std::move(control)), keys_(std::move(keys)) {}

    Platform::Completion<Platform::HttpResponse> Get(const std::string& url) override {
        Platform::Completion<Platform::HttpResponse> answer;
        const bool isControl = url.ends_with(Services::AnalyticsExchange::ControlParameter_URL);
        Platform::HttpResponse response{200, isControl ? control_ : keys_, ""};
        engine_.Post([answer, response] { answer.Complete(response); });
        return answer;
    }

    Platform::Completion<Platform::HttpResponse> PostMultipart(const std::string&,
                                                               Platform::MultipartFilePart) override {
        Platform::Completion<Platform::HttpResponse> answer;
        answer.Complete(Platform::HttpResponse{500, {}, ""});
        return answer;
    }

private:
    Platform::Engine& engine_;
    std::vector<std::uint8_t> control_;
    std::vector<std::uint8_t> keys_;
};

}  // namespace Orvane::Bench
