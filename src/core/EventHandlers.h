// A list of argument-less handlers raised in subscription order: the events of the scene
// controller. Raising works on a copy, so a handler may subscribe or unsubscribe safely.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Orvane::Services {

class EventHandlers {
public:
    using Handler = std::function<void()>;
    using Token = std::uint64_t;

    Token Subscribe(Handler handler) {
        handlers_.emplace_back(++lastToken_, std::move(handler));
        return lastToken_;
    }
    void Unsubscribe(Token token) {
        std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
    }
    bool HasHandlers() const { return !handlers_.empty(); }
    void Raise() const {
        auto snapshot = handlers_;
        for (auto& [token, handler] : snapshot) handler();
    }
    void Clear() { handlers_.clear(); }

private:
    std::vector<std::pair<Token, Handler>> handlers_;
    Token lastToken_ = 0;
};

}  // namespace Orvane::Services
