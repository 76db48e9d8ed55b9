// Errors as values: a Result holds either a value or an error: a one-line reason, its kind (what
// a caller may do about it), the OS error number where one caused it, and a byte offset when the
// error is about bytes. Nothing in the services layer throws into the game; value() on a Result
// that holds an error is a bug of the caller's (it throws std::bad_variant_access, which nothing
// catches), so test ok() first or use the macros at the end of this header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Orvane::Platform {

// What failed, as far as a caller can act on it. A server answers each kind with its own status.
enum class ErrorKind {
    Invalid,      // the input is wrong: the same request fails again
    NotFound,     // what was asked for does not exist
    Unavailable,  // a service needed (a database) does not answer now: try again later
    Io,           // reading or writing a file failed (osError says why: a full disk, a bad sector)
    Corrupt,      // a stored file does not hold what it should
    Internal,     // anything else: a fault of this program or a refusal nothing above explains
};

const char* ErrorKindName(ErrorKind kind);

struct Error {
    std::string message;
    std::optional<std::size_t> offset;  // where in the input, for byte formats
    ErrorKind kind = ErrorKind::Internal;
    int osError = 0;  // the errno that caused it, 0 when none did

    // "message" or "message (at offset N)".
    std::string Describe() const {
        if (!offset) return message;
        return message + " (at offset " + std::to_string(*offset) + ")";
    }
    // The same error, its message led by what was being done: "context: message".
    Error Within(const std::string& context) const {
        Error outer = *this;
        outer.message = context + ": " + message;
        return outer;
    }
};

// Of no stated kind (Internal): what every error was before errors had kinds.
inline Error MakeError(std::string message) { return Error{std::move(message), std::nullopt}; }
inline Error MakeError(std::string message, std::size_t offset) { return Error{std::move(message), offset}; }

inline Error MakeError(ErrorKind kind, std::string message) { return Error{std::move(message), std::nullopt, kind, 0}; }
inline Error InvalidError(std::string message) { return MakeError(ErrorKind::Invalid, std::move(message)); }
inline Error NotFoundError(std::string message) { return MakeError(ErrorKind::NotFound, std::move(message)); }
inline Error UnavailableError(std::string message) { return MakeError(ErrorKind::Unavailable, std::move(message)); }
inline Error CorruptError(std::string message) { return MakeError(ErrorKind::Corrupt, std::move(message)); }
inline Error InternalError(std::string message) { return MakeError(ErrorKind::Internal, std::move(message)); }
inline Error IoError(std::string message, int osError) {
    return Error{std::move(message), std::nullopt, ErrorKind::Io, osError};
}
// "context: strerror(osError)", of kind NotFound for a missing file or folder, else Io.
Error SystemError(const std::string& context, int osError);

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
    // Not defaulted: `return {}` and Ok() would then zero the whole object before setting it to
    // empty, and a success is returned from every step of the hottest loops.
    Result() {}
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

// The two-line "if it failed, hand its error up", written once. Both work only inside a function
// that returns a Result (of any type), and hand the error up unchanged: where the caller adds
// context to the error, write the if out.
//
// ORVANE_RETURN_IF_ERROR(expr): evaluates expr (a Result<T> or Status) once; on error, returns
// that error from the calling function. One statement, so it may be the body of an unbraced if.
//     ORVANE_RETURN_IF_ERROR(writer.Flush());
#define ORVANE_RETURN_IF_ERROR(...)                                 \
    do {                                                            \
        if (auto orvane_status_ = (__VA_ARGS__); !orvane_status_) { \
            return orvane_status_.error();                          \
        }                                                           \
    } while (false)

// ORVANE_ASSIGN_OR_RETURN(lhs, expr): evaluates expr (a Result<T>) once; on error, returns that
// error from the calling function, else moves the value into lhs, which may declare a variable
// ("auto count", "const std::string name") or name an existing one ("key.ID"). It declares in the
// enclosing scope, so it is never the body of an unbraced if or loop.
//     ORVANE_ASSIGN_OR_RETURN(auto count, reader.ReadI32("key count"));
#define ORVANE_ASSIGN_OR_RETURN(lhs, ...) ORVANE_ASSIGN_OR_RETURN_WITH_(ORVANE_RESULT_NAME_(__LINE__), lhs, __VA_ARGS__)

// Details of the above: a temporary named after the line, so two uses in one scope do not clash.
#define ORVANE_RESULT_NAME_(line) ORVANE_RESULT_NAME_JOIN_(orvane_result_, line)
#define ORVANE_RESULT_NAME_JOIN_(prefix, line) prefix##line
#define ORVANE_ASSIGN_OR_RETURN_WITH_(result, lhs, ...) \
    auto result = (__VA_ARGS__);                        \
    if (!result) return result.error();                 \
    lhs = std::move(result).value()
