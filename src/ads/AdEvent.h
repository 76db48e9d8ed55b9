// A multicast event: any number of handlers, called in subscription order. A handler may
// subscribe or unsubscribe others while the event is being raised; the change applies from
// the next raise.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Orvane::Services {

template <typename... Args>
class AdEvent {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    Token Subscribe(Handler handler) {
        handlers_.push_back({++lastToken_, std::move(handler)});
        return lastToken_;
    }
    void Unsubscribe(Token token) {
        std::erase_if(handlers_, [token](const Entry& e) { return e.token == token; });
    }
    bool HasHandlers() const { return !handlers_.empty(); }
    std::size_t HandlerCount() const { return handlers_.size(); }

    void Raise(Args... args) const {
        auto snapshot = handlers_;
        for (auto& entry : snapshot) entry.handler(args...);
    }

private:
    struct Entry {
        Token token;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    Token lastToken_ = 0;
};

}  // namespace Orvane::Services
