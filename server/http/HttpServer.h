// The connection layer under the handlers: HTTP/1.1 over Boost.Beast on asynchronous sockets,
// so a waiting or slow client costs a little memory, not a thread. It reads each request whole
// (head and body within one deadline, the body limit checked from the header before any body is
// read, strict framing), hands it to the router on a pool of handler threads, writes the answer
// and keeps the connection for the next request until it has been idle too long. Beyond the
// connection cap, or beyond the cap of its own address, a client is told so and closed. Stop closes idle connections at
// once and gives requests in flight a bounded time to finish. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/http/HttpRouter.h"

namespace Orvane::Server {

struct HttpServerOptions {
    std::size_t maxBodyBytes = 1 << 20;                // larger bodies are answered 413
    std::size_t maxConnections = 4096;                 // more are answered 503 and closed
    std::size_t maxConnectionsPerAddress = 256;        // from one client address; more are answered 503
    std::size_t handlerThreads = 64;                   // requests being handled at once
    std::size_t ioThreads = 2;                         // threads moving bytes for every connection
    std::chrono::milliseconds requestTimeout{60'000};  // the whole head and body of one request
    std::chrono::milliseconds idleTimeout{5'000};      // a kept-alive connection with no request
    std::chrono::milliseconds stopGrace{3'000};        // what a request in flight gets after Stop
    std::function<void(const std::string&)> log;       // one line per trouble; may be empty
    std::function<void(int status)> answered;          // told of every answer written; may be empty
    // Told of each connection turned away as its address holds maxConnectionsPerAddress; called on
    // an io thread, so it must not wait. May be empty.
    std::function<void()> overAddressCap;
    // Front ends whose forwarded client address is taken (see ClientAddress); their own
    // connections are not capped per address, as every client behind them shares it.
    std::vector<std::string> trustedProxies;
};

class HttpServer {
public:
    // The router must outlive the server.
    HttpServer(const HttpRouter& router, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; port 0 picks a free one. Returns the bound port.
    Platform::Result<int> Bind(const std::string& host, int port);
    // Serves until Stop; returns once every connection is closed.
    Platform::Status Run();
    // Ends Run (or makes a later Run return at once). Safe from any thread, not from a signal
    // handler.
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Orvane::Server
