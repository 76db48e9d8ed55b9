/*
 * Passes requests on to the inner client or refuses them, and keeps each in pending_ until Poll
 * finishes it. Get and PostMultipart ask unreachableReason_ first: a non-empty text leads to
 * Refuse, otherwise the inner client's answer goes to Forward. Poll hands over the answers that
 * are due and lets Note write the timeline and the tally. Only the unreachable count is raised
 * earlier, at the refusal.
 */
#include "sim/host/ObservedHttpClient.h"

#include <fmt/format.h>

#include "orvane/platform/engine/Engine.h"
#include "sim/host/Timeline.h"

namespace Orvane::Sim {

using Platform::Completion;
using Platform::HttpResponse;

namespace {

// The query is cut off first so that a slash in it does not count as a path separator:
// "a/keys.bin?v=1/2" gives "keys.bin". Without a question mark, find returns npos and substr keeps
// the whole text.
std::string LastSegment(const std::string& url) {
    auto query = url.find('?');
    std::string path = url.substr(0, query);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ObservedHttpClient::ObservedHttpClient(Platform::Engine& engine, Platform::HttpClient& inner, Timeline& timeline,
                                       std::function<std::string()> unreachableReason)
    : engine_(engine), inner_(inner), timeline_(timeline), unreachableReason_(std::move(unreachableReason)) {}

Completion<HttpResponse> ObservedHttpClient::Get(const std::string& url) {
    if (std::string reason = unreachableReason_ ? unreachableReason_() : ""; !reason.empty())
        return Refuse(false, url, {}, std::move(reason));
    return Forward(false, url, {}, inner_.Get(url));
}

Completion<HttpResponse> ObservedHttpClient::PostMultipart(const std::string& url, Platform::MultipartFilePart part) {
    // Copied before part is moved into the inner client, because Note needs the bytes for their
    // count and for acceptedUploads_.
    std::vector<std::uint8_t> content = part.content;
    if (std::string reason = unreachableReason_ ? unreachableReason_() : ""; !reason.empty())
        return Refuse(true, url, std::move(content), std::move(reason));
    auto answer = inner_.PostMultipart(url, std::move(part));
    return Forward(true, url, std::move(content), std::move(answer));
}

Completion<HttpResponse> ObservedHttpClient::Forward(bool isPost, const std::string& url,
                                                     std::vector<std::uint8_t> content,
                                                     Completion<HttpResponse> answer) {
    // The inner client completes answer in its own time, while the device waits on toDevice, which
    // Poll completes. The due time is fixed here, so a later SetAnswerSeconds does not move it: a
    // request at 10 s with a delay of 2 s is due at 12 s.
    Completion<HttpResponse> toDevice;
    pending_.push_back({isPost, url, std::move(content), answer, toDevice,
                        engine_.RealtimeSinceStartup() + answerSeconds_, engine_.FrameCount()});
    return toDevice;
}

// The same completion is queued as both answer and toDevice. The posted task completes it, so Poll
// finds toDevice done and only notes the request.
Completion<HttpResponse> ObservedHttpClient::Refuse(bool isPost, const std::string& url,
                                                    std::vector<std::uint8_t> content, std::string reason) {
    Completion<HttpResponse> answer;
    ++tally_.unreachable;
    // Answered on a later pass of the main loop, as a real failed connection would be.
    engine_.Post([answer, reason = std::move(reason)] { answer.Complete(HttpResponse{0, {}, reason}); });
    // Refused at once: no server takes time over it.
    pending_.push_back({isPost, url, std::move(content), answer, answer, 0, engine_.FrameCount()});
    return answer;
}

void ObservedHttpClient::Poll() {
    const double now = engine_.RealtimeSinceStartup();
    for (std::size_t i = 0; i < pending_.size();) {
        Pending& request = pending_[i];
        // A frame has passed since the request: the engine held it until the answer was posted,
        // and ran the posting in it.
        const bool frameAfterRequest = engine_.FrameCount() > request.requestFrame;
        // A request made in frame 7 is kept until FrameCount() reads at least 8, even if its
        // answer is in and its due time has passed.
        if (!request.answer.IsDone() || now < request.dueAt || !frameAfterRequest) {
            ++i;
            continue;
        }
        if (!request.toDevice.IsDone()) request.toDevice.Complete(request.answer.Get());
        Note(request, request.answer.Get());
        // The next request moves into place i, so i does not advance here.
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// A refused request, already counted as unreachable, is counted here again among the posts or
// gets.
void ObservedHttpClient::Note(const Pending& request, const HttpResponse& response) {
    const std::string file = LastSegment(request.url);
    const std::string status = response.IsFailedRequest() ? "failed (" + response.failure + ")"
                                                          : fmt::format("status {}", response.statusCode);
    if (response.IsFailedRequest()) ++tally_.failed;
    if (request.isPost) {
        ++tally_.posts;
        if (response.statusCode == 200) {
            ++tally_.postsOk;
            acceptedUploads_.push_back(request.content);
        }
        timeline_.Add(engine_.RealtimeSinceStartup(), "upload",
                      fmt::format("upload of {} bytes: {}", request.content.size(), status));
    } else {
        ++tally_.gets;
        // A download answered with another status raises gets alone and is left out of getsByFile.
        if (response.statusCode == 200) {
            ++tally_.getsOk;
            ++tally_.getsByFile[file];
        }
        timeline_.Add(engine_.RealtimeSinceStartup(), "server",
                      fmt::format("download of {}: {}, {} bytes", file, status, response.body.size()));
    }
}

}  // namespace Orvane::Sim
