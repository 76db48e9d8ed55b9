/*
 * Passes uploads to the libcurl client and keeps a handle to each answer in posting order. The
 * three queries walk that list anew on each call, so they reflect whatever has been answered by
 * then.
 */
#include "ServerUploads.h"

#include <utility>

namespace Embed {

using Orvane::Platform::Completion;
using Orvane::Platform::HttpResponse;

Completion<HttpResponse> ServerUploads::PostMultipart(const std::string& url,
                                                      Orvane::Platform::MultipartFilePart part) {
    auto answer = curl_.PostMultipart(url, std::move(part));
    uploads_.push_back(answer);  // the same answer the pipeline awaits
    return answer;
}

const HttpResponse* ServerUploads::Accepted() const {
    const HttpResponse* last = nullptr;
    for (const auto& upload : uploads_) {
        // An answer is read only once done; a pending one is passed over. The last match is the
        // latest posted, not the latest to arrive.
        if (upload.IsDone() && upload.Get().statusCode == 200) last = &upload.Get();
    }
    return last;
}

int ServerUploads::AcceptedCount() const {
    int accepted = 0;
    for (const auto& upload : uploads_) accepted += upload.IsDone() && upload.Get().statusCode == 200;
    return accepted;
}

std::string ServerUploads::LastRefusal() const {
    std::string why;
    for (const auto& upload : uploads_) {
        if (!upload.IsDone() || upload.Get().statusCode == 200) continue;
        const HttpResponse& response = upload.Get();
        if (response.IsFailedRequest()) {
            why = "no answer: " + response.failure;
        } else {
            std::string body(response.body.begin(), response.body.end());
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            // A 400 with the body "bad key\r\n" gives "status 400: bad key"; with an empty body,
            // just "status 400".
            why = "status " + std::to_string(response.statusCode) + (body.empty() ? "" : ": " + body);
        }
    }
    return why;
}

}  // namespace Embed
