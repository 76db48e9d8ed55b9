// A scripted HttpClient for the pipeline's deterministic tests: notes every request and
// answers it on the next frame, as a real client would, from a table of replies by URL path
// (404 when none is set), or holds the answers back until the test releases them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/HttpClient.h"

namespace Orvane::Testing {

class HttpFakeClient final : public Platform::HttpClient {
public:
    struct Call {
        std::string method;  // "GET" or "POST"
        std::string url;
        Platform::MultipartFilePart part;  // POST only
    };

    explicit HttpFakeClient(Platform::Engine& engine) : engine_(engine) {}

    // Replies to requests whose URL ends with `pathSuffix`, in turn; the last one repeats.
    void Answer(const std::string& pathSuffix, long status, std::vector<std::uint8_t> body = {}) {
        replies_[pathSuffix].push_back(Platform::HttpResponse{status, std::move(body), status ? "" : "no response"});
    }
    // While held, answers wait until ReleaseHeld delivers them (on the next frame).
    void HoldAnswers() { holding_ = true; }
    void ReleaseHeld() {
        holding_ = false;
        for (auto& deliver : held_) engine_.Post(std::move(deliver));
        held_.clear();
    }

    Platform::Completion<Platform::HttpResponse> Get(const std::string& url) override {
        calls.push_back({"GET", url, {}});
        return Reply(url);
    }
    Platform::Completion<Platform::HttpResponse> PostMultipart(const std::string& url,
                                                               Platform::MultipartFilePart part) override {
        calls.push_back({"POST", url, std::move(part)});
        return Reply(url);
    }

    int Count(const std::string& method) const {
        int n = 0;
        for (const auto& call : calls) n += call.method == method ? 1 : 0;
        return n;
    }
    int CountUrl(const std::string& pathSuffix) const {
        int n = 0;
        for (const auto& call : calls) n += EndsWith(call.url, pathSuffix) ? 1 : 0;
        return n;
    }

    std::vector<Call> calls;

private:
    static bool EndsWith(const std::string& text, const std::string& suffix) {
        return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    Platform::Completion<Platform::HttpResponse> Reply(const std::string& url) {
        Platform::Completion<Platform::HttpResponse> answer;
        Platform::HttpResponse response{404, {}, ""};
        for (auto& [suffix, queue] : replies_) {
            if (!EndsWith(url, suffix) || queue.empty()) continue;
            response = queue.front();
            if (queue.size() > 1) queue.pop_front();
        }
        std::function<void()> deliver = [answer, response] { answer.Complete(response); };
        if (holding_)
            held_.push_back(std::move(deliver));
        else
            engine_.Post(std::move(deliver));
        return answer;
    }

    Platform::Engine& engine_;
    std::map<std::string, std::deque<Platform::HttpResponse>> replies_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
};

}  // namespace Orvane::Testing
