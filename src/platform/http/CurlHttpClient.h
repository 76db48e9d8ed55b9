// HttpClient over libcurl. Requests run one after another on a worker thread of their own, so
// the main loop never blocks; each completion is posted back to the main loop. While a request
// is in flight the engine's virtual clock is held, so network time costs no game time in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/HttpClient.h"

namespace Orvane::Platform {

// Real time the worker waits before it starts each request and before it posts each
// completion: a slow or busy device, which must cost no virtual time.
struct HttpWorkerDelays {
    std::chrono::milliseconds beforeRequest{0};
    std::chrono::milliseconds beforeCompletion{0};
};

class CurlHttpClient final : public HttpClient {
public:
    // Every request that has not completed within timeoutSeconds fails.
    CurlHttpClient(Engine& engine, double timeoutSeconds, HttpWorkerDelays delays = {});
    // Abandons the request in flight; requests not yet run complete as failed.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Completion<HttpResponse> Get(const std::string& url) override;
    Completion<HttpResponse> PostMultipart(const std::string& url, MultipartFilePart part) override;

private:
    struct Job {
        std::string url;
        std::optional<MultipartFilePart> part;  // present for a POST
        Completion<HttpResponse> completion;
        std::unique_ptr<Engine::ClockHold> hold;
    };

    Completion<HttpResponse> Enqueue(std::string url, std::optional<MultipartFilePart> part);
    void RunJobs();
    HttpResponse Perform(const Job& job);
    void Deliver(Job job, HttpResponse response);

    Engine& engine_;
    long timeoutMilliseconds_;
    HttpWorkerDelays delays_;
    std::mutex mutex_;
    std::condition_variable jobArrived_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<bool> abandon_{false};
    std::thread worker_;
};

}  // namespace Orvane::Platform
