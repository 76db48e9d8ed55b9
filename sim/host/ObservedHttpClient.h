// The session's HTTP client: forwards to the real client, notes every request and its answer
// in the timeline, and while the device has no network or the scenario has the analytics
// server down answers each request itself with a failed request (no response). Answers can be
// made to take a while of session time, so the game goes on while a request is under way.
// An answer reaches the device one frame after its request at the earliest, whenever the
// server answered: the engine holds the next frame until the answer is in, so on the virtual
// clock the device sees it in the same frame on a fast machine and a busy one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orvane/platform/http/HttpClient.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

class Timeline;

struct HttpTally {
    int gets = 0;
    int getsOk = 0;
    int posts = 0;
    int postsOk = 0;
    int failed = 0;                         // no response
    int unreachable = 0;                    // answered by us: no network or the server down
    std::map<std::string, int> getsByFile;  // last path segment of each GET answered 200
};

class ObservedHttpClient final : public Platform::HttpClient {
public:
    ObservedHttpClient(Platform::Engine& engine, Platform::HttpClient& inner, Timeline& timeline,
                       std::function<std::string()> unreachableReason);

    Platform::Completion<Platform::HttpResponse> Get(const std::string& url) override;
    Platform::Completion<Platform::HttpResponse> PostMultipart(const std::string& url,
                                                               Platform::MultipartFilePart part) override;

    // Each answer of the server reaches the device this many seconds of session time (the
    // engine's real time, which the simulator steps) after its request at the earliest.
    void SetAnswerSeconds(double seconds) { answerSeconds_ = seconds; }

    // Hands over and notes the answers that are due; the host calls it after every frame.
    void Poll();
    const HttpTally& Tally() const { return tally_; }
    // The bodies of the uploads the server accepted (status 200), in order.
    const std::vector<std::vector<std::uint8_t>>& AcceptedUploads() const { return acceptedUploads_; }

private:
    struct Pending {
        bool isPost;
        std::string url;
        std::vector<std::uint8_t> content;                      // of a POST
        Platform::Completion<Platform::HttpResponse> answer;    // the inner client's
        Platform::Completion<Platform::HttpResponse> toDevice;  // completed when the answer is due
        double dueAt = 0;
        long long requestFrame = 0;
    };

    Platform::Completion<Platform::HttpResponse> Forward(bool isPost, const std::string& url,
                                                         std::vector<std::uint8_t> content,
                                                         Platform::Completion<Platform::HttpResponse> answer);
    Platform::Completion<Platform::HttpResponse> Refuse(bool isPost, const std::string& url,
                                                        std::vector<std::uint8_t> content, std::string reason);
    void Note(const Pending& request, const Platform::HttpResponse& response);

    Platform::Engine& engine_;
    Platform::HttpClient& inner_;
    Timeline& timeline_;
    std::function<std::string()> unreachableReason_;  // empty while the server can be reached
    double answerSeconds_ = 0;
    std::vector<Pending> pending_;
    HttpTally tally_;
    std::vector<std::vector<std::uint8_t>> acceptedUploads_;
};

}  // namespace Orvane::Sim
