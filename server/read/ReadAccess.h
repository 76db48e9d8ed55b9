// Who may open the read side (the dashboard, /api/stats, /api/snapshots). With a read token,
// a request must carry it: "Authorization: Bearer TOKEN", or the cookie the login form sets.
// Without one, only peers on this machine's loopback address may read. The token is compared
// in constant time and is never logged or put in an answer; the cookie holds a digest of it,
// not the token itself. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"
#include "server/http/HttpMessage.h"

namespace Orvane::Server {

enum class ReadVerdict {
    Allowed,
    NoCredentials,  // a token is needed and the request carries none: the login form
    WrongToken,     // a token or cookie was offered and does not match: 401
    NotLoopback,    // no token is configured and the peer is not on the loopback address: 403
};

class ReadAccess {
public:
    static constexpr const char* kCookieName = "orvane_read";

    // No token: loopback peers only.
    ReadAccess() = default;
    // `token` must not be empty.
    explicit ReadAccess(std::string_view token);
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

    // The Set-Cookie value that lets a browser in after the login form: HttpOnly,
    // SameSite=Strict, for the whole site. Needs a token.
    std::string SessionCookie() const;

    // A code that opens the login once (the link a local tool prints); a later code replaces it.
    void AllowOneTimeCode(std::string_view code);
    // True for the allowed code, once; the code is spent either way it matched.
    bool RedeemOneTimeCode(std::string_view code);

private:
    std::optional<std::string> tokenDigest_;  // SHA-256 of the token, raw bytes
    std::optional<std::string> cookieValue_;  // hex of a digest derived from the token
    std::mutex codeMutex_;
    std::optional<std::string> oneTimeCodeDigest_;
};

}  // namespace Orvane::Server
