// Errors as values: a Result holds either a value or a one-line reason (with a byte offset
// when the error is about bytes). Nothing in the services layer throws into the game.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Orvane::Platform {

struct Error {
    std::string message;
    std::optional<std::size_t> offset;  // where in the input, for byte formats

    // "message" or "message (at offset N)".
    std::string Describe() const {
        if (!offset) return message;
        return message + " (at offset " + std::to_string(*offset) + ")";
    }
};

inline Error MakeError(std::string message) { return Error{std::move(message), std::nullopt}; }
inline Error MakeError(std::string message, std::size_t offset) { return Error{std::move(message), offset}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Result<void>: success or an error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace Orvane::Platform
