// The maker's analytics server over the network: the services' libcurl client
// (platform/http/CurlHttpClient.h), as a shipping game installs it, with the answers to the
// uploads kept so the example can tell when the server has stored its snapshot.
#pragma once

#include <string>
#include <vector>

#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/CurlHttpClient.h"
#include "orvane/platform/http/HttpClient.h"

namespace Embed {

class ServerUploads final : public Orvane::Platform::HttpClient {
public:
    ServerUploads(Orvane::Platform::Engine& engine, double timeoutSeconds) : curl_(engine, timeoutSeconds) {}

    Orvane::Platform::Completion<Orvane::Platform::HttpResponse> Get(const std::string& url) override {
        return curl_.Get(url);
    }
    Orvane::Platform::Completion<Orvane::Platform::HttpResponse> PostMultipart(
        const std::string& url, Orvane::Platform::MultipartFilePart part) override;

    // The answer to the last upload the server answered 200 ("stored 1 new of 1 snapshots"), or
    // nullptr while none was; how many it answered 200.
    const Orvane::Platform::HttpResponse* Accepted() const;
    int AcceptedCount() const;
    // The last answer to an upload that was not 200, in words; empty when there was none.
    std::string LastRefusal() const;

private:
    Orvane::Platform::CurlHttpClient curl_;
    std::vector<Orvane::Platform::Completion<Orvane::Platform::HttpResponse>> uploads_;
};

}  // namespace Embed
