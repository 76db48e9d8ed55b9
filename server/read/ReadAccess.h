// Who may open the read side (the dashboard, /api/stats, /api/snapshots). With a read token,
// a request must carry it: "Authorization: Bearer TOKEN", or the cookie the login form sets.
// Without one, only peers on this machine's loopback address may read. The token is compared
// in constant time and is never logged or put in an answer. The cookie holds its expiry and an
// HMAC of it under a random secret of this process, never the token: a captured cookie lets
// nobody test guesses of the token, and it stops working when it expires or the server restarts.
// Wrong tokens, cookies and codes are limited per client address; an address over the limit is
// refused for a while whatever it offers, and that is logged once, without what it offered.
// Thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"
#include "server/http/AddressRateLimit.h"
#include "server/http/HttpMessage.h"

namespace Orvane::Server {

enum class ReadVerdict {
    Allowed,
    NoCredentials,    // a token is needed and the request carries none: the login form
    WrongToken,       // a token or cookie was offered and does not match: 401
    NotLoopback,      // no token is configured and the peer is not on the loopback address: 403
    TooManyFailures,  // the address offered too many wrong tokens, cookies or codes lately: 429
    Closed,           // no token is configured and the read side is not open to loopback peers: 403
};

struct ReadAccessOptions {
    bool secureCookie = false;                          // the front end speaks TLS: the cookie is Secure
    std::chrono::seconds cookieLifetime{12 * 60 * 60};  // a sign-in lasts this long
    std::size_t failuresPerMinute = 10;                 // wrong offers an address may make
    std::function<void(const std::string&)> log;        // one line when an address is stopped
};

class ReadAccess {
public:
    static constexpr const char* kCookieName = "orvane_read";

    // No token: loopback peers only, or nobody at all (NobodyReads: a server that listens beyond
    // this machine or shares a database with others).
    enum class WithoutToken { LoopbackReads, NobodyReads };
    ReadAccess() = default;
    explicit ReadAccess(WithoutToken rule) : loopbackMayRead_(rule == WithoutToken::LoopbackReads) {}
    // A read token shorter than this is refused when the server starts.
    static constexpr std::size_t kMinTokenBytes = 16;

    // `token` must not be empty.
    explicit ReadAccess(std::string_view token, ReadAccessOptions options = {});
    ReadAccess(const ReadAccess&) = delete;
    ReadAccess& operator=(const ReadAccess&) = delete;

    // The token of a token file: its first line without surrounding spaces. The error names the
    // file and what is wrong, never the content.
    static Platform::Result<std::string> LoadTokenFile(const std::filesystem::path& file);

    // A fresh token of 128 random bits as 32 hex digits, from the system's cryptographic source.
    static std::string NewRandomToken();

    bool HasToken() const { return tokenDigest_.has_value(); }
    ReadVerdict Check(const HttpRequest& request) const;
    // Whether `offered` is the token; false when none is configured.
    bool Matches(std::string_view offered) const;
    // Whether the request's address may still offer a token; a wrong offer is then counted by
    // CountFailure.
    bool MayTry(const HttpRequest& request) const;
    void CountFailure(const HttpRequest& request) const;

    // The Set-Cookie value that lets a browser in after the login form: HttpOnly,
    // SameSite=Strict, for the whole site, until it expires (Secure behind TLS). Needs a token.
    std::string SessionCookie() const;

    // A code that opens the login once (the link a local tool prints); a later code replaces it.
    void AllowOneTimeCode(std::string_view code);
    // True for the allowed code, which is then spent; a wrong code leaves it as it was.
    bool RedeemOneTimeCode(std::string_view code);

private:
    // The cookie's value for a sign-in that lasts until `expiry` (seconds since 1970).
    std::string CookieValueUntil(std::int64_t expiry) const;
    bool ValidCookie(std::string_view value) const;

    std::optional<std::string> tokenDigest_;  // SHA-256 of the token, raw bytes
    bool loopbackMayRead_ = true;             // without a token
    std::string secret_;                      // this process's random cookie key
    ReadAccessOptions options_;
    mutable AddressRateLimit failures_{10};
    std::mutex codeMutex_;
    std::optional<std::string> oneTimeCodeDigest_;
};

}  // namespace Orvane::Server
