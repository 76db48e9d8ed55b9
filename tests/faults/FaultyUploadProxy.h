// A loopback front for the real analytics server that passes the control files through and
// misbehaves on uploads by script: answers 500 without passing the upload on, passes it on and
// then loses the answer (500, a hang past the device's time-out, or a 200 whose body is cut off).
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace Orvane::Testing {

enum class UploadFault {
    Pass,             // passed on, the server's answer returned
    RefuseUnstored,   // 500, the server never sees it
    StoredThen500,    // passed on (stored), answered 500
    StoredThenHang,   // passed on (stored), answered only after hangSeconds
    StoredThenCutOff  // passed on (stored), 200 whose body breaks off
};

class FaultyUploadProxy {
public:
    FaultyUploadProxy(std::string serverUrl, double hangSeconds)
        : serverUrl_(std::move(serverUrl)), hangSeconds_(hangSeconds) {
        server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            // Keeps httplib from parsing the multipart body, so it is passed on byte for byte.
            auto& request = const_cast<httplib::Request&>(req);
            if (auto type = request.headers.find("Content-Type"); type != request.headers.end()) {
                std::string value = type->second;
                request.headers.erase(type);
                request.headers.emplace(kRawType, std::move(value));
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            httplib::Client client(serverUrl_);
            auto answer = client.Get(req.path);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, "application/octet-stream");
        });
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Upload(req, res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FaultyUploadProxy() {
        server_.stop();
        thread_.join();
    }
    FaultyUploadProxy(const FaultyUploadProxy&) = delete;
    FaultyUploadProxy& operator=(const FaultyUploadProxy&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The faults of the next uploads, in order; uploads after the script are passed on.
    void Script(std::deque<UploadFault> faults) {
        std::lock_guard lock(mutex_);
        script_ = std::move(faults);
    }
    int Uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    bool ScriptDone() const {
        std::lock_guard lock(mutex_);
        return script_.empty();
    }

private:
    static constexpr const char* kRawType = "X-Proxy-Content-Type";

    void Upload(const httplib::Request& req, httplib::Response& res) {
        UploadFault fault = UploadFault::Pass;
        {
            std::lock_guard lock(mutex_);
            ++uploads_;
            if (!script_.empty()) {
                fault = script_.front();
                script_.pop_front();
            }
        }
        if (fault == UploadFault::RefuseUnstored) {
            res.status = 500;
            return;
        }
        httplib::Client client(serverUrl_);
        auto answer = client.Post(req.target, req.body, req.get_header_value(kRawType));
        const int status = answer ? answer->status : 502;
        const std::string body = answer ? answer->body : std::string();
        switch (fault) {
            case UploadFault::StoredThen500:
                res.status = 500;
                return;
            case UploadFault::StoredThenHang:
                std::this_thread::sleep_for(std::chrono::duration<double>(hangSeconds_));
                res.status = status;
                return;
            case UploadFault::StoredThenCutOff:
                res.status = status;
                res.set_content_provider(body.size() + 64, "text/plain",
                                         [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset == 0) sink.write(body.data(), body.size());
                                             return offset == 0;  // then the connection breaks
                                         });
                return;
            default:
                res.status = status;
                res.set_content(body, "text/plain");
        }
    }

    std::string serverUrl_;
    double hangSeconds_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<UploadFault> script_;
    int uploads_ = 0;
};

}  // namespace Orvane::Testing
