// A tiny HTTP/1.1 server on a loopback port for client tests: records each raw request and
// answers it with a scripted status and body, or keeps the connection silent to play a server
// that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Testing {

// One worker thread accepts and answers connections one after another, and the answer function
// runs on it too. Anything that function captures by reference must therefore outlive the server.
// The test thread sees the requests only through Requests().
class HttpLoopbackServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool silent = false;  // read the request, never answer
    };
    using Answer = std::function<Reply(const std::string& request)>;

    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once and waits in the backlog until the worker accepts it.
    explicit HttpLoopbackServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname reads back below, so parallel
        // tests do not collide.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the listener and every member that Serve uses are ready.
        thread_ = std::thread([this] { Serve(); });
    }

    // The worker uses the listener and adds to silentConnections_, so it must be joined before
    // either is closed. It notices stop_ within about 20 ms when it is waiting in a poll.
    ~HttpLoopbackServer() {
        stop_ = true;
        thread_.join();
        for (int fd : silentConnections_) ::close(fd);
        ::close(listener_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Returns a copy made under the lock, because the worker may add a request at any time.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd watch{listener_, POLLIN, 0};
            // The short timeout brings the loop back to the check of stop_ even when no client
            // connects.
            if (::poll(&watch, 1, 20) <= 0) continue;
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            std::string request = ReadRequest(connection);
            {
                std::lock_guard lock(mutex_);
                // Recorded before the answer is sent, so a client that has its response finds its
                // request in the list.
                requests_.push_back(request);
            }
            Reply reply = answer_(request);
            if (reply.silent) {
                // The socket stays open so that the client sees neither data nor an end, and the
                // loop goes on to serve other connections.
                silentConnections_.push_back(connection);
                continue;
            }
            std::string text = "HTTP/1.1 " + std::to_string(reply.status) +
                               " Scripted\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               "\r\nConnection: close\r\n\r\n" + reply.body;
            SendAll(connection, text);
            ::close(connection);
        }
    }

    // Returns once headers and the announced body are in, or with whatever has come when the
    // client closes, an error occurs or the server stops.
    std::string ReadRequest(int connection) {
        std::string data;
        std::size_t headerEnd = std::string::npos;
        std::size_t contentLength = 0;
        bool continueSent = false;
        while (!stop_) {
            // With the headers ending at 100 and a length of 50, reading stops at 100 + 4 + 50 =
            // 154 bytes, the 4 being the blank line's CR LF CR LF.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
            pollfd watch{connection, POLLIN, 0};
            if (::poll(&watch, 1, 20) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            data.append(buffer, static_cast<std::size_t>(got));
            // The whole buffer is searched, since the blank line may be split between two reads.
            // Once found, the headers are not parsed again.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                contentLength = HeaderNumber(data.substr(0, headerEnd), "content-length:");
                if (!continueSent &&
                    Lower(data.substr(0, headerEnd)).find("expect: 100-continue") != std::string::npos) {
                    // A client that sent this header holds its body back for the interim answer,
                    // so without it the read would stall until the client gives up waiting.
                    SendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
                    continueSent = true;
                }
            }
        }
        return data;
    }

    static std::string Lower(std::string text) {
        // The cast is needed because tolower is undefined for negative values, which bytes above
        // 127 have where char is signed.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Lowercasing keeps the length, so a position in the copy fits the original. stoul skips the
    // blank and stops at the line end: "Content-Length: 42" gives 42. An absent header gives 0,
    // meaning no body.
    static std::size_t HeaderNumber(const std::string& headers, const std::string& lowerName) {
        std::string lower = Lower(headers);
        auto at = lower.find(lowerName);
        if (at == std::string::npos) return 0;
        return std::stoul(headers.substr(at + lowerName.size()));
    }

    static void SendAll(int connection, const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return instead of a signal that would end the test
            // process.
            ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    // Touched by the worker alone until it is joined, so it needs no lock.
    std::vector<int> silentConnections_;
};

}  // namespace Orvane::Testing
