#include "server/http/HttpServer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

#include "server/http/OneLine.h"

namespace Orvane::Server {
namespace {

// httplib parses any multipart/form-data body itself, whichever reader the handler asks for, and
// loses what the upload checks need. Before routing, the request's Content-Type moves to this
// header of ours, so the handler receives the raw body and the request its own Content-Type.
constexpr const char* kRawContentType = "X-Orvane-Raw-Content-Type";

// httplib listens with a backlog of 5, so a burst of devices connecting at once has its
// connections dropped by the kernel; the socket is put back to listening with a full backlog.
class ListeningServer : public httplib::Server {
public:
    bool WidenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Answers, then hangs up: the rest of a body refused while it was being read is never taken
// for further requests on the connection. The HTTP library keeps a connection whatever the
// answer's headers say, but drops it when the answer's content provider gives up.
void AnswerAndHangUp(httplib::Response& res, int status, const std::string& line) {
    res.status = status;
    res.set_header("Connection", "close");
    auto text = std::make_shared<const std::string>(OneLine(line) + "\n");
    res.set_content_provider(text->size(), "text/plain; charset=utf-8",
                             [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(text->data() + offset, length);
                                 return false;  // all of it is written; now the connection ends
                             });
}

void Write(const HttpResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (answer.closeConnection) {
        AnswerAndHangUp(res, answer.status, answer.body);
        return;
    }
    res.set_content(answer.body, answer.contentType);
}

}  // namespace

class HttpServer::Impl {
public:
    Impl(const HttpRouter& router, HttpServerOptions options) : router_(router), options_(std::move(options)) {
        const std::size_t threads = std::max<std::size_t>(1, options_.handlerThreads);
        http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        http_.set_payload_max_length(options_.maxBodyBytes);
        const auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(options_.idleTimeout).count();
        http_.set_keep_alive_timeout(std::max<time_t>(1, idleSeconds));
        http_.set_tcp_nodelay(true);  // answers are small; do not hold them back for coalescing
        Route();
    }

    void Route() {
        http_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            // httplib passes its own request object, which is not const, to this hook as const;
            // changing its headers before routing is safe.
            auto& request = const_cast<httplib::Request&>(req);
            request.headers.erase(kRawContentType);  // only ours, never a client's
            if (auto type = request.headers.find("Content-Type"); type != request.headers.end()) {
                std::string value = type->second;
                request.headers.erase("Content-Type");
                request.headers.emplace(kRawContentType, std::move(value));
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto withoutBody = [this](const httplib::Request& req, httplib::Response& res) {
            Write(router_.Handle(ToRequest(req, {})), res);
        };
        auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
            // The whole body is read before any answer, so the connection stays usable; only after
            // an over-limit body is it closed instead, as the rest of that body is left unread.
            std::string body;
            bool tooLarge = false;
            bool read = reader([&](const char* data, std::size_t length) {
                if (body.size() + length > options_.maxBodyBytes) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
            if (tooLarge || res.status == 413) {
                AnswerAndHangUp(res, 413, "the body is larger than " + std::to_string(options_.maxBodyBytes) + " bytes");
                Log("413: body over the size limit");
                return;
            }
            if (!read) {
                Write(HttpRouter::Text(400, "the request body could not be read"), res);
                return;
            }
            Write(router_.Handle(ToRequest(req, std::move(body))), res);
        };
        http_.Get(".*", withoutBody);
        http_.Post(".*", withBody);
        http_.Put(".*", withBody);
        http_.Patch(".*", withBody);
        http_.Delete(".*", withBody);
        http_.Options(".*", withoutBody);
        http_.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request&, httplib::Response& res) {
                // Our own answers carry their type; only the library's bare refusals get a text here.
                if (!res.body.empty() || res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
                res.set_content(OneLine(res.status == 404 ? "no such resource" : "request refused") + "\n",
                                "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }));
    }

    static HttpRequest ToRequest(const httplib::Request& req, std::string body) {
        HttpRequest request;
        request.method = req.method;
        request.path = req.path;
        for (const auto& [name, value] : req.params) request.query.emplace(name, value);
        for (const auto& [name, value] : req.headers) {
            request.headers.emplace(name == kRawContentType ? std::string("content-type") : Lower(name), value);
        }
        request.body = std::move(body);
        request.remoteAddress = req.remote_addr;
        request.remoteIsLoopback = req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
        return request;
    }

    void Log(const std::string& line) const {
        if (options_.log) options_.log(line);
    }

    const HttpRouter& router_;
    HttpServerOptions options_;
    ListeningServer http_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> runEntered_{false};
    std::atomic<bool> runReturned_{false};
};

HttpServer::HttpServer(const HttpRouter& router, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

HttpServer::~HttpServer() = default;

Platform::Result<int> HttpServer::Bind(const std::string& host, int port) {
    auto& http = impl_->http_;
    int bound = port;
    if (port == 0) {
        bound = http.bind_to_any_port(host);
        if (bound <= 0) return Platform::MakeError("cannot listen on " + host + " (no free port)");
    } else if (!http.bind_to_port(host, port)) {
        return Platform::MakeError("cannot listen on " + host + ":" + std::to_string(port));
    }
    if (!http.WidenBacklog()) return Platform::MakeError("cannot listen on " + host + ":" + std::to_string(bound));
    return bound;
}

Platform::Status HttpServer::Run() {
    impl_->runEntered_ = true;
    if (impl_->stopRequested_) {
        impl_->runReturned_ = true;
        return Platform::Ok();
    }
    bool clean = impl_->http_.listen_after_bind();
    impl_->runReturned_ = true;
    if (!clean && !impl_->stopRequested_) return Platform::MakeError("the server stopped accepting connections");
    return Platform::Ok();
}

void HttpServer::Stop() {
    impl_->stopRequested_ = true;
    if (!impl_->runEntered_) return;  // Run will see the request on entry
    // Run has begun; wait until it listens (or has returned) so the stop is not lost.
    while (!impl_->runReturned_ && !impl_->http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->http_.stop();
}

}  // namespace Orvane::Server
