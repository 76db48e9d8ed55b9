#include "orvane/platform/http/CurlHttpClient.h"

#include <curl/curl.h>

#include <cmath>
#include <utility>

namespace Orvane::Platform {

namespace {

void InitializeCurlOnce() {
    // A function-local static is initialised once, even when clients are constructed on several
    // threads.
    static const bool initialized = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialized;
}

// libcurl may deliver a body in several pieces, so each is appended; returning any other count
// would make it fail the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::vector<std::uint8_t>*>(target);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

// Non-zero aborts the transfer: the client is being destroyed.
int AbortWhenAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(abandon)->load() ? 1 : 0;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_mime* mime = nullptr;
    ~EasyHandle() {
        if (mime) curl_mime_free(mime);
        if (curl) curl_easy_cleanup(curl);
    }
};

}  // namespace

// At least 1 ms, because libcurl takes a time-out of 0 as no limit: 0.0004 s rounds to 0 and
// becomes 1, while 2.5 s gives 2500.
CurlHttpClient::CurlHttpClient(Engine& engine, double timeoutSeconds, HttpWorkerDelays delays)
    : engine_(engine), timeoutMilliseconds_(std::max(1L, std::lround(timeoutSeconds * 1000))), delays_(delays) {
    InitializeCurlOnce();
    worker_ = std::thread([this] { RunJobs(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        // Set under the lock, so the worker cannot miss the change between testing its condition
        // and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Makes the progress callback end a running transfer, so join need not wait for the full
    // time-out.
    abandon_ = true;
    jobArrived_.notify_all();
    worker_.join();
}

Completion<HttpResponse> CurlHttpClient::Get(const std::string& url) { return Enqueue(url, std::nullopt); }

Completion<HttpResponse> CurlHttpClient::PostMultipart(const std::string& url, MultipartFilePart part) {
    return Enqueue(url, std::move(part));
}

Completion<HttpResponse> CurlHttpClient::Enqueue(std::string url, std::optional<MultipartFilePart> part) {
    Completion<HttpResponse> completion;
    // The hold is taken before the job is queued, so time spent waiting in the queue is covered
    // too.
    Job job{std::move(url), std::move(part), completion, engine_.HoldClock()};
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobArrived_.notify_one();
    return completion;
}

void CurlHttpClient::RunJobs() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            jobArrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end the loop: remaining jobs are still taken, and each is
            // delivered with a failure.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::this_thread::sleep_for(delays_.beforeRequest);
        HttpResponse response;
        if (abandon_)
            response.failure = "request abandoned: the HTTP client is shutting down";
        else
            response = Perform(job);
        std::this_thread::sleep_for(delays_.beforeCompletion);
        Deliver(std::move(job), std::move(response));
    }
}

void CurlHttpClient::Deliver(Job job, HttpResponse response) {
    // The copied completion shares its state with the one returned to the caller; mutable lets the
    // response be moved out.
    engine_.Post([completion = job.completion, response = std::move(response)]() mutable {
        completion.Complete(std::move(response));
    });
    // Released after the completion is queued, so a held frame finds it.
    job.hold.reset();
}

HttpResponse CurlHttpClient::Perform(const Job& job) {
    HttpResponse response;
    EasyHandle easy;
    if (!easy.curl) {
        response.failure = "could not create a libcurl handle";
        return response;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.curl, CURLOPT_URL, job.url.c_str());
    // Keeps libcurl from using signals for time-outs, which does not suit a multi-threaded
    // process.
    curl_easy_setopt(easy.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.curl, CURLOPT_TIMEOUT_MS, timeoutMilliseconds_);
    curl_easy_setopt(easy.curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMilliseconds_);
    curl_easy_setopt(easy.curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy.curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(easy.curl, CURLOPT_WRITEDATA, &response.body);
    // Progress callbacks are off by default; without this AbortWhenAbandoned would never be
    // called.
    curl_easy_setopt(easy.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.curl, CURLOPT_XFERINFOFUNCTION, AbortWhenAbandoned);
    curl_easy_setopt(easy.curl, CURLOPT_XFERINFODATA, &abandon_);

    if (job.part) {
        // One part, no field name: Content-Disposition: form-data; filename="...".
        easy.mime = curl_mime_init(easy.curl);
        curl_mimepart* part = curl_mime_addpart(easy.mime);
        const auto& content = job.part->content;
        // An empty vector may return a null pointer, which libcurl takes as removing the part's
        // data, so an empty string stands in.
        curl_mime_data(part, content.empty() ? "" : reinterpret_cast<const char*>(content.data()), content.size());
        curl_mime_filename(part, job.part->fileName.c_str());
        curl_mime_type(part, job.part->contentType.c_str());
        curl_easy_setopt(easy.curl, CURLOPT_MIMEPOST, easy.mime);
    }

    CURLcode result = curl_easy_perform(easy.curl);
    if (result != CURLE_OK) {
        // A response cut short is no answer at all: the caller must not act on its status.
        response.statusCode = 0;
        // The buffer stays empty when libcurl has no detail to add; the general text for the code
        // is used then.
        response.failure = errorText[0] ? errorText : curl_easy_strerror(result);
        return response;
    }
    // An HTTP error such as 404 also arrives here, with its status set and failure empty.
    long status = 0;
    curl_easy_getinfo(easy.curl, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = status;
    return response;
}

}  // namespace Orvane::Platform
