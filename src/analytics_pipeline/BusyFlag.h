// The one flag that serializes the snapshot manager's registrations and uploads. Taking it gives
// a Token; the flag is free again once that token is released or destroyed, so a routine that
// ends on any path, or hands the token on to the upload it starts, frees it exactly once.
//
// Stopped routines are destroyed some time after they are stopped, so Clear() frees the flag at
// once when the manager stops them; their tokens, destroyed later, then leave alone the flag of
// whoever took it next. Main loop only.
#pragma once

#include <cstdint>
#include <utility>

namespace Orvane::Services {

class BusyFlag {
public:
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept
            : flag_(std::exchange(other.flag_, nullptr)), holder_(std::exchange(other.holder_, 0)) {}
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                Release();
                flag_ = std::exchange(other.flag_, nullptr);
                holder_ = std::exchange(other.holder_, 0);
            }
            return *this;
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { Release(); }

        // Whether this token still holds the flag (false once released, moved from or cleared).
        bool Holds() const { return flag_ && flag_->holder_ == holder_; }
        explicit operator bool() const { return Holds(); }

        void Release() {
            if (Holds()) flag_->holder_ = 0;
            flag_ = nullptr;
            holder_ = 0;
        }

    private:
        friend class BusyFlag;
        Token(BusyFlag& flag, std::uint64_t holder) : flag_(&flag), holder_(holder) {}

        BusyFlag* flag_ = nullptr;
        std::uint64_t holder_ = 0;
    };

    BusyFlag() = default;
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

    bool IsHeld() const { return holder_ != 0; }

    // Takes the flag for a new holder; only while it is free (wait until !IsHeld()).
    Token Take() {
        holder_ = nextHolder_++;
        return Token(*this, holder_);
    }

    // Frees the flag whoever holds it; the tokens out then hold nothing.
    void Clear() { holder_ = 0; }

private:
    std::uint64_t holder_ = 0;  // 0: free
    std::uint64_t nextHolder_ = 1;
};

}  // namespace Orvane::Services
