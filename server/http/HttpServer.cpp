#include "server/http/HttpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "orvane/platform/common/ThreadName.h"
#include "server/http/ClientAddress.h"
#include "server/http/HandlerPool.h"
#include "server/http/OneLine.h"
#include "server/http/RequestTarget.h"

namespace Orvane::Server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Larger request heads are answered 431; the device's are a few hundred bytes.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;

// Written whole to a client beyond the connection cap, which is then closed.
constexpr std::string_view kOverCapacity =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 35\r\n"
    "Connection: close\r\nRetry-After: 5\r\n\r\nthe server has too many connections\n";
constexpr std::string_view kAddressOverCapacity =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 37\r\n"
    "Connection: close\r\nRetry-After: 5\r\n\r\nthis address has too many connections\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The most one read takes from a socket.
constexpr std::size_t kReadSize = 64 * 1024;
// The least room a waiting connection reads its next request into; one that has served a request
// keeps the buffer it grew to, and reads into all of it.
constexpr std::size_t kFirstReadSize = 4096;

// After a refusal, how long and how much of the rest of a request is read and dropped.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;

// The peer's address as text; an IPv4 peer of an IPv6 socket as plain IPv4.
std::string PeerText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

std::string_view View(beast::string_view text) { return std::string_view(text.data(), text.size()); }

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// RFC 9112 6.3 leaves a recipient free to take repeated equal lengths as one; behind a front end
// that chose otherwise that is request smuggling, so any second Content-Length, a list or a sign
// is refused. A Transfer-Encoding is understood only as the one word "chunked": any other coding,
// a list or a parameter would leave the body to be read as the next request, and with a
// Content-Length beside it the two framings disagree, whatever the coding.
std::optional<std::string> FramingFault(const http::request_parser<http::string_body>& parser) {
    const auto& head = parser.get();
    auto lengths = head.equal_range(http::field::content_length);
    const auto count = std::distance(lengths.first, lengths.second);
    if (count > 1) return "more than one Content-Length";
    if (count == 1 && !AllDigits(View(lengths.first->value()))) return "a malformed Content-Length";
    auto codings = head.equal_range(http::field::transfer_encoding);
    const auto codingCount = std::distance(codings.first, codings.second);
    if (codingCount > 0 && count > 0) return "both a Transfer-Encoding and a Content-Length";
    if (codingCount > 1) return "more than one Transfer-Encoding";
    if (codingCount == 1 && !beast::iequals(codings.first->value(), "chunked")) {
        return "a Transfer-Encoding other than chunked";
    }
    auto hosts = head.equal_range(http::field::host);
    const auto hostCount = std::distance(hosts.first, hosts.second);
    if (hostCount > 1) return "more than one Host";
    if (hostCount == 0 && head.version() >= 11) return "no Host";
    return std::nullopt;
}

// The methods of HTTP itself; any other is 501, whatever the path.
bool KnownMethod(http::verb method) {
    switch (method) {
        case http::verb::get:
        case http::verb::head:
        case http::verb::post:
        case http::verb::put:
        case http::verb::delete_:
        case http::verb::connect:
        case http::verb::options:
        case http::verb::trace:
        case http::verb::patch:
            return true;
        default:
            return false;
    }
}

}  // namespace

class HttpServer::Impl {
public:
    class Session;

    Impl(const HttpRouter& router, HttpServerOptions options)
        : router_(router),
          options_(std::move(options)),
          acceptor_(asio::make_strand(io_)),
          graceTimer_(acceptor_.get_executor()),
          retryTimer_(acceptor_.get_executor()),
          handlers_(options_.handlerThreads, "http-handler") {}

    // The handlers' tasks touch the sessions and the server: they end before anything else goes.
    ~Impl() { handlers_.Join(); }

    Platform::Result<int> Bind(const std::string& host, int port);
    Platform::Status Run();
    void Stop();

    void Log(const std::string& line) const {
        if (options_.log) options_.log(line);
    }

    // Sessions report here; false when the server is stopping and the session should not start.
    bool Register(const std::shared_ptr<Session>& session, std::uint64_t& id);
    // `registered`: Register took the session; `peer`: its address counted in the cap, or empty.
    void Unregister(bool registered, std::uint64_t id, const std::string& peer);

    const HttpRouter& router_;
    const HttpServerOptions options_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    asio::steady_timer graceTimer_;  // on the acceptor's strand, like every acceptor step
    asio::steady_timer retryTimer_;
    HandlerPool handlers_;
    std::atomic<bool> stopping_{false};

private:
    void Accept();
    void OnAccept(boost::system::error_code error, tcp::socket socket);
    void TurnAway(tcp::socket socket, std::string_view answer);
    void CloseEveryone(bool idleOnly);

    std::mutex sessionsMutex_;
    std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;
    std::map<std::string, std::size_t> perAddress_;  // open connections of each capped peer address
    std::uint64_t nextId_ = 0;
    bool capLogged_ = false;
    std::chrono::steady_clock::time_point addressCapLogged_{};
};

// One connection: waits for a request's first byte (idle time-out), reads its head and body
// under one deadline, hands the request to a handler thread, writes the answer, and goes again
// while the connection is kept alive. Every step runs on the connection's strand, but for the
// answer to a handled request: the handler's thread writes it and starts the wait for the next
// request itself (see AnswerFromHandler).
class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Impl& server, tcp::socket socket, std::string peer)
        : server_(server), stream_(std::move(socket)), peer_(std::move(peer)) {}

    void Start() {
        if (!server_.Register(shared_from_this(), id_)) return Close();
        boost::system::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        // Answers are first written directly (see Write), which must never block the thread.
        boost::system::error_code error;
        stream_.socket().non_blocking(true, error);
        if (error) return Close();
        WaitForRequest();
    }

    // From Stop: a connection between requests is closed now, one in a request after its answer.
    void StopWhenIdle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            std::lock_guard turn(self->handlerTurn_);
            if (!self->inRequest_) self->Close();
        });
    }
    void CloseNow() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
    }

    ~Session() {
        if (registered_ || capped_) server_.Unregister(registered_, id_, capped_ ? peer_ : std::string{});
    }

private:
    void WaitForRequest() {
        inRequest_ = false;
        if (server_.stopping_) return Close();
        if (buffer_.size() > 0) return ReadHead();  // the next request came with the last one
        stream_.expires_after(server_.options_.idleTimeout);
        const std::size_t room = std::max(kFirstReadSize, buffer_.capacity());
        stream_.async_read_some(buffer_.prepare(room),
                                [self = shared_from_this(), room](beast::error_code error, std::size_t read) {
                                    self->buffer_.commit(read);
                                    // Closed by Stop while these bytes were on their way: they are dropped unanswered,
                                    // never handled, as the answer could not be sent.
                                    if (error || self->closed_) return self->Close();
                                    if (read == room) self->TakeWhatHasArrived();
                                    self->ReadHead();
                                });
    }

    void ReadHead() {
        inRequest_ = true;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(server_.options_.maxBodyBytes);
        headChecked_ = false;
        // One deadline for the head and the body together: a client is cut off after it
        // whatever its byte rate.
        stream_.expires_after(server_.options_.requestTimeout);
        Parse();
    }

    // Feeds what has arrived to the parser, here and now: a request that came whole, as most
    // do, is handed on without a further turn through the io threads' queue, each of which
    // costs a wait behind every other connection's work. Reads more only when the parser
    // needs it.
    void Parse() {
        while (!parser_->is_done()) {
            beast::error_code error = http::error::need_more;
            if (buffer_.size() > 0) {
                error = {};
                buffer_.consume(parser_->put(buffer_.data(), error));
            }
            if (error == http::error::need_more) return ReadMore();
            if (error) return RefuseRead(error);
            if (parser_->is_header_done() && !headChecked_) {
                headChecked_ = true;
                if (!AcceptHead()) return;
            }
        }
        Dispatch();
    }

    // Checks a parsed head before any of the body is read; false when the request goes no
    // further for now: refused, or a 100 Continue is being written first.
    bool AcceptHead() {
        if (auto fault = FramingFault(*parser_)) {
            Refuse(400, "the request has " + *fault);
            return false;
        }
        if (!KnownMethod(parser_->get().method())) {
            Refuse(501, "the method is not implemented");
            return false;
        }
        const auto expect = parser_->get()[http::field::expect];
        if (expect.empty()) return true;
        if (!beast::iequals(expect, "100-continue")) {
            Refuse(417, "only Expect: 100-continue is understood");
            return false;
        }
        if (parser_->is_done()) return true;
        asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this()](beast::error_code written, std::size_t) {
                              if (self->closed_) return;
                              if (written) return self->Close();
                              self->Parse();
                          });
        return false;
    }

    void ReadMore() {
        const std::size_t room = beast::read_size(buffer_, kReadSize);
        stream_.async_read_some(buffer_.prepare(room),
                                [self = shared_from_this(), room](beast::error_code error, std::size_t read) {
                                    self->buffer_.commit(read);
                                    if (self->closed_) return;
                                    if (error) return self->RefuseRead(error);
                                    if (read == room) self->TakeWhatHasArrived();
                                    self->Parse();
                                });
    }

    // The bytes already waiting in the socket, read at once: the rest of a request that
    // arrived with its first bytes. One read at most, so a fast sender cannot hold the thread.
    // Called only after a read that filled its room: a read that did not took all there was.
    void TakeWhatHasArrived() {
        boost::system::error_code error;
        const std::size_t waiting = stream_.socket().available(error);
        if (error || waiting == 0) return;
        const std::size_t read = stream_.socket().read_some(buffer_.prepare(std::min(waiting, kReadSize)), error);
        buffer_.commit(error ? 0 : read);
    }

    // A read that failed: a time-out or a peer gone is closed, anything else is told why.
    void RefuseRead(beast::error_code error) {
        if (error == http::error::body_limit) {
            return Refuse(413, "the body is larger than " + std::to_string(server_.options_.maxBodyBytes) + " bytes");
        }
        if (error == http::error::header_limit) return Refuse(431, "the request head is too large");
        if (error == beast::error::timeout || error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset || error == asio::error::operation_aborted ||
            error == http::error::partial_message) {
            return Close();
        }
        Refuse(400, "malformed request: " + error.message());
    }

    void Dispatch() {
        http::request<http::string_body> message = parser_->release();
        parser_.reset();
        HttpRequest request;
        request.method = std::string(message.method_string());
        const RequestTarget target = RequestTarget::Parse(View(message.target()));
        request.path = target.path;
        request.query = target.query;
        for (const auto& field : message) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            request.headers.emplace(std::move(name), std::string(field.value()));
        }
        request.body = std::move(message.body());
        const ClientAddress client = ClientAddress::Of(peer_, request.headers, server_.options_.trustedProxies);
        request.remoteAddress = client.address;
        request.remoteIsLoopback = client.isLoopback;

        const bool keepAlive = message.keep_alive();
        const bool head = message.method() == http::verb::head;
        const unsigned version = message.version();
        // No deadline while the handler works; the write gets its own.
        stream_.expires_never();
        server_.handlers_.Post([self = shared_from_this(), request = std::move(request), keepAlive, head, version,
                                work = asio::make_work_guard(server_.io_)]() mutable {
            HttpResponse answer = self->server_.router_.Handle(request);
            if (answer.streamBody && !head) {
                self->Stream(answer, version);
                asio::post(self->stream_.get_executor(), [self, work = std::move(work)] { self->Close(); });
                return;
            }
            self->AnswerFromHandler(std::move(answer), keepAlive, head, version);
        });
    }

    // Written here on the handler's thread, and the next request waited for from here, instead
    // of handing the answer back to the io threads: one wake-up and one turn of their queue less
    // per request, and the io threads left to reading. While a request is handled the connection
    // has no operation in flight, so the only step of its strand that can run meanwhile is a
    // close from Stop, which waits for the turn; whatever this starts completes on the strand.
    void AnswerFromHandler(HttpResponse answer, bool keepAlive, bool head, unsigned version) {
        std::lock_guard turn(handlerTurn_);
        Write(std::move(answer), keepAlive, head, version);
    }

    void Write(HttpResponse answer, bool keepAlive, bool head, unsigned version) {
        auto response =
            std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), version);
        response->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) response->insert(name, value);
        if (server_.options_.answered) server_.options_.answered(answer.status);
        const bool close = !keepAlive || answer.closeConnection || server_.stopping_;
        response->keep_alive(!close);
        const std::size_t length = answer.body.size();
        if (!head) response->body() = std::move(answer.body);
        response->content_length(length);
        // Most answers fit in the socket's send buffer: written here and now, without a turn
        // through the io threads' queue. What does not fit is written by an asynchronous write
        // from where this one stopped.
        auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
        beast::error_code error;
        http::write(stream_.socket(), *serializer, error);
        if (error != asio::error::would_block) return Written(error, close);
        stream_.expires_after(server_.options_.requestTimeout);
        http::async_write(stream_, *serializer,
                          [self = shared_from_this(), response, serializer,
                           close](beast::error_code error, std::size_t) { self->Written(error, close); });
    }

    // Writes a streamed answer from the handler's thread, while the connection waits for it and
    // nothing else touches the socket: on a copy of the socket's descriptor (so a close on the
    // io threads never hands its number to another connection mid-write), waiting for room at
    // most the request time-out each time. The connection is closed afterwards.
    void Stream(const HttpResponse& answer, unsigned version) {
        http::response<http::empty_body> head(static_cast<http::status>(answer.status), version);
        head.set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) head.insert(name, value);
        head.keep_alive(false);
        head.chunked(true);
        std::ostringstream text;
        text << head.base();
        const int fd = ::dup(stream_.socket().native_handle());
        if (fd < 0) return;
        const int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(server_.options_.requestTimeout).count());
        bool open = true;
        const auto put = [&](std::string_view bytes) {
            while (open && !bytes.empty()) {
                const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    bytes.remove_prefix(static_cast<std::size_t>(sent));
                    continue;
                }
                pollfd room{fd, POLLOUT, 0};
                open = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
                       ::poll(&room, 1, waitMs) > 0 && !server_.stopping_;
            }
            return open;
        };
        constexpr std::size_t kChunk = 64 * 1024;
        std::string chunk;
        const auto flush = [&] {
            if (chunk.empty()) return open;
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            const bool sent = put(size) && put(chunk) && put("\r\n");
            chunk.clear();
            return sent;
        };
        if (put(text.str())) {
            const bool whole = answer.streamBody([&](std::string_view bytes) {
                chunk += bytes;
                return (chunk.size() < kChunk || flush()) && !server_.stopping_;
            });
            if (whole && flush()) put("0\r\n\r\n");
        }
        ::close(fd);
    }

    void Written(beast::error_code error, bool close) {
        if (!error && lingerAfterWrite_) return Linger();
        if (error || close) return Close();
        WaitForRequest();
    }

    // A one-line answer, then the connection is closed: what is left of the request is never
    // read as another. A client still sending would have the answer wiped out by the reset a
    // close with unread bytes causes, so what it sends next is read and dropped for a while.
    void Refuse(int status, const std::string& why) {
        HttpResponse answer = HttpRouter::Text(status, why);
        answer.closeConnection = true;
        lingerAfterWrite_ = true;
        Write(std::move(answer), false, false, 11);
    }

    void Linger() {
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        Drain();
    }
    void Drain() {
        lingerBuffer_.resize(64 * 1024);
        stream_.async_read_some(asio::buffer(lingerBuffer_),
                                [self = shared_from_this()](beast::error_code error, std::size_t read) {
                                    self->lingered_ += read;
                                    if (error || self->lingered_ > kLingerBytes) return self->Close();
                                    self->Drain();
                                });
    }

    void Close() {
        std::lock_guard turn(handlerTurn_);
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    friend class Impl;
    Impl& server_;
    beast::tcp_stream stream_;
    const std::string peer_;  // the TCP peer's address
    bool capped_ = false;     // counted in the per-address cap
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::uint64_t id_ = 0;
    bool registered_ = false;
    bool inRequest_ = false;  // from a request's first byte to its answer
    // Held by a handler's thread while it writes the answer, and by a close that may come meanwhile.
    std::recursive_mutex handlerTurn_;
    bool closed_ = false;
    bool headChecked_ = false;  // the parsed head has been checked
    bool lingerAfterWrite_ = false;
    std::vector<char> lingerBuffer_;
    std::size_t lingered_ = 0;
};

bool HttpServer::Impl::Register(const std::shared_ptr<Session>& session, std::uint64_t& id) {
    std::lock_guard lock(sessionsMutex_);
    if (stopping_) return false;
    id = nextId_++;
    sessions_[id] = session;
    session->registered_ = true;
    return true;
}

void HttpServer::Impl::Unregister(bool registered, std::uint64_t id, const std::string& peer) {
    std::lock_guard lock(sessionsMutex_);
    if (registered) sessions_.erase(id);
    if (!peer.empty()) {
        if (auto it = perAddress_.find(peer); it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    }
    if (sessions_.size() < options_.maxConnections) capLogged_ = false;
    // The last connection gone after Stop: nothing is left to wait for.
    if (stopping_ && sessions_.empty()) asio::post(graceTimer_.get_executor(), [this] { graceTimer_.cancel(); });
}

void HttpServer::Impl::CloseEveryone(bool idleOnly) {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto& [id, weak] : sessions_) {
            if (auto session = weak.lock()) live.push_back(std::move(session));
        }
    }
    for (auto& session : live) idleOnly ? session->StopWhenIdle() : session->CloseNow();
}

Platform::Result<int> HttpServer::Impl::Bind(const std::string& host, int port) {
    boost::system::error_code error;
    tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
    const std::string where = host + ":" + std::to_string(port);
    if (error || endpoints.empty()) return Platform::MakeError("cannot listen on " + where + ": " + error.message());
    const tcp::endpoint endpoint = *endpoints.begin();
    if (acceptor_.open(endpoint.protocol(), error) || acceptor_.set_option(tcp::acceptor::reuse_address(true), error) ||
        acceptor_.bind(endpoint, error) || acceptor_.listen(asio::socket_base::max_listen_connections, error)) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return Platform::MakeError("cannot listen on " + where + ": " + error.message());
    }
    return static_cast<int>(acceptor_.local_endpoint().port());
}

void HttpServer::Impl::Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](boost::system::error_code error, tcp::socket socket) {
        OnAccept(error, std::move(socket));
    });
}

void HttpServer::Impl::OnAccept(boost::system::error_code error, tcp::socket socket) {
    if (stopping_ || error == asio::error::operation_aborted) return;
    if (error) {
        // Out of descriptors, most likely: try again shortly rather than spin.
        Log("accepting a connection failed: " + error.message());
        retryTimer_.expires_after(std::chrono::milliseconds(100));
        retryTimer_.async_wait([this](boost::system::error_code waited) {
            if (!waited) Accept();
        });
        return;
    }
    boost::system::error_code ignored;
    std::string peer = PeerText(socket.remote_endpoint(ignored).address());
    // Trusted front ends carry many clients each; every other peer address is capped on its own.
    const bool capped = std::find(options_.trustedProxies.begin(), options_.trustedProxies.end(), peer) ==
                        options_.trustedProxies.end();
    std::string_view refusal;
    {
        std::lock_guard lock(sessionsMutex_);
        if (sessions_.size() >= options_.maxConnections) {
            refusal = kOverCapacity;
            if (!capLogged_) {
                capLogged_ = true;
                Log("the connection cap (" + std::to_string(options_.maxConnections) + ") is reached; answering 503");
            }
        } else if (capped && perAddress_[peer] >= options_.maxConnectionsPerAddress) {
            refusal = kAddressOverCapacity;
            if (options_.overAddressCap) options_.overAddressCap();
            // Logged once a minute at most, whoever hits it.
            const auto now = std::chrono::steady_clock::now();
            if (now - addressCapLogged_ >= std::chrono::minutes(1)) {
                addressCapLogged_ = now;
                Log("an address reached the cap of " + std::to_string(options_.maxConnectionsPerAddress) +
                    " connections; answering it 503");
            }
        } else if (capped) {
            ++perAddress_[peer];
        }
    }
    if (!refusal.empty()) {
        TurnAway(std::move(socket), refusal);
    } else {
        auto session = std::make_shared<Session>(*this, std::move(socket), peer);
        session->capped_ = capped;
        session->Start();
    }
    Accept();
}

void HttpServer::Impl::TurnAway(tcp::socket socket, std::string_view answer) {
    if (options_.answered) options_.answered(503);
    auto turned = std::make_shared<beast::tcp_stream>(std::move(socket));
    turned->expires_after(std::chrono::seconds(1));
    asio::async_write(*turned, asio::buffer(answer.data(), answer.size()), [turned](beast::error_code, std::size_t) {
        boost::system::error_code ignored;
        turned->socket().shutdown(tcp::socket::shutdown_both, ignored);
        turned->close();
    });
}

Platform::Status HttpServer::Impl::Run() {
    if (!acceptor_.is_open()) return Platform::MakeError("the server is not bound");
    asio::post(acceptor_.get_executor(), [this] {
        if (!stopping_) Accept();
    });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < std::max<std::size_t>(1, options_.ioThreads); ++i)
        threads.emplace_back([this] {
            Platform::NameThisThread("http-io");
            io_.run();
        });
    io_.run();
    for (auto& thread : threads) thread.join();
    return Platform::Ok();
}

void HttpServer::Impl::Stop() {
    {
        std::lock_guard lock(sessionsMutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    asio::post(acceptor_.get_executor(), [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
        bool none = false;
        {
            std::lock_guard lock(sessionsMutex_);
            none = sessions_.empty();
        }
        if (none) return;
        // Requests in flight get the grace time; then whatever is left is cut off.
        graceTimer_.expires_after(options_.stopGrace);
        graceTimer_.async_wait([this](boost::system::error_code waited) {
            if (!waited) CloseEveryone(false);
        });
    });
    CloseEveryone(true);
}

HttpServer::HttpServer(const HttpRouter& router, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

HttpServer::~HttpServer() = default;

Platform::Result<int> HttpServer::Bind(const std::string& host, int port) { return impl_->Bind(host, port); }

Platform::Status HttpServer::Run() {
    if (impl_->stopping_) return Platform::Ok();
    return impl_->Run();
}

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace Orvane::Server
