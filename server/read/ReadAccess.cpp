/*
 * Decides whether an HTTP request may read, and issues the cookie that stands for a successful
 * sign-in. Check works from the peer address alone when no token digest is held; otherwise it
 * takes the Authorization header or the cookies, asks the per-address limiter first and records a
 * wrong offer afterwards. SessionCookie and ValidCookie share the process secret through
 * CookieValueUntil, so no list of sessions is kept. The one-time code is separate state under its
 * own mutex, and redeeming it does not sign anyone in by itself.
 */
#include "server/read/ReadAccess.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace Orvane::Server {
namespace {

std::string Sha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // The digest is 32 raw bytes that may include zeros, so the string is built with the length
    // and not as a C string.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // A plain char may be negative, and shifting it would give a negative index into kHex.
        // Byte 0xAF gives 'a', then 'f'.
        const auto u = static_cast<unsigned char>(c);
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0x0F]);
    }
    return out;
}

// Equal in time that depends on neither where the texts differ nor how long the offered one is:
// both sides are compared as digests of the same length.
bool SameDigest(const std::string& expectedDigest, std::string_view offered) {
    const std::string offeredDigest = Sha256(offered);
    return CRYPTO_memcmp(expectedDigest.data(), offeredDigest.data(), expectedDigest.size()) == 0;
}

std::string_view Trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The credentials of "Authorization: Bearer TOKEN" (scheme in any case), if that is what it holds.
std::optional<std::string_view> BearerToken(std::string_view header) {
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() < kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values other than EOF.
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return std::nullopt;
    }
    // The result is a view into `header`, so the caller must keep that string alive while using
    // it.
    return Trim(header.substr(kScheme.size()));
}

// The value of our cookie in a Cookie header ("a=1; orvane_read=...; b=2").
std::optional<std::string_view> CookieValue(std::string_view header) {
    const std::string_view name = ReadAccess::kCookieName;
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        std::string_view pair = Trim(header.substr(0, end));
        // The size test keeps pair[name.size()] in range, and the '=' test stops a longer name
        // such as "orvane_readx" from matching.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // Stops the process on failure, since the constructor would otherwise sign cookies with bytes
    // that are not random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) std::abort();
    return bytes;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// options_ is declared before failures_, so it is already filled when the limiter reads it;
// `options` itself has been moved from by then.
ReadAccess::ReadAccess(std::string_view token, ReadAccessOptions options)
    : tokenDigest_(Sha256(token)),
      secret_(RandomBytes(32)),
      options_(std::move(options)),
      failures_(options_.failuresPerMinute) {}

// The same expiry gives the same text for as long as the process lives, which is what lets
// ValidCookie recompute it. The form is the decimal expiry, a dot and 64 hex digits.
std::string ReadAccess::CookieValueUntil(std::int64_t expiry) const {
    const std::string message = "orvane read cookie\n" + std::to_string(expiry);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    return std::to_string(expiry) + "." + Hex(std::string_view(reinterpret_cast<const char*>(mac), length));
}

bool ReadAccess::ValidCookie(std::string_view value) const {
    const std::size_t dot = value.find('.');
    // At most 18 digits are taken, so the sum below cannot overflow an int64, whose maximum has
    // 19.
    if (dot == std::string_view::npos || dot == 0 || dot > 18) return false;
    std::int64_t expiry = 0;
    for (char c : value.substr(0, dot)) {
        if (c < '0' || c > '9') return false;
        expiry = expiry * 10 + (c - '0');
    }
    if (expiry < NowSeconds()) return false;
    const std::string expected = CookieValueUntil(expiry);
    // Comparing the whole text also refuses other spellings of the expiry: "0123." parses as 123,
    // but the expected value starts with "123.". The sizes must agree first, because the
    // comparison reads value.size() bytes from both sides.
    return expected.size() == value.size() && CRYPTO_memcmp(expected.data(), value.data(), value.size()) == 0;
}

bool ReadAccess::MayTry(const HttpRequest& request) const { return failures_.HasToken(request.remoteAddress); }

void ReadAccess::CountFailure(const HttpRequest& request) const {
    failures_.Take(request.remoteAddress);
    // No token left after the Take means this failure used up the allowance. Check calls MayTry
    // before it gets here, so an address already stopped does not bring the line again; other
    // callers need the same order.
    if (!failures_.HasToken(request.remoteAddress) && options_.log) {
        options_.log("read side: " + request.remoteAddress + " made " + std::to_string(options_.failuresPerMinute) +
                     " wrong sign-in attempts within a minute; refusing it for a while");
    }
}

Platform::Result<std::string> ReadAccess::LoadTokenFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Platform::MakeError("cannot read the read-token file " + file.string());
    std::string line;
    std::getline(in, line);
    // getline drops the '\n' and Trim the '\r' of a Windows line ending. The view points into
    // `line`, hence the copy on return.
    const std::string_view token = Trim(line);
    if (token.empty()) return Platform::MakeError("the read-token file " + file.string() + " is empty");
    const bool printable = std::all_of(token.begin(), token.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces inside the token and bytes from 0x80 up pass; a tab inside it does not.
        return u >= 0x20 && u != 0x7F;
    });
    if (!printable) {
        return Platform::MakeError("the read-token file " + file.string() + " holds control characters");
    }
    return std::string(token);
}

std::string ReadAccess::NewRandomToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: no token worth handing out
    return Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool ReadAccess::Matches(std::string_view offered) const { return tokenDigest_ && SameDigest(*tokenDigest_, offered); }

ReadVerdict ReadAccess::Check(const HttpRequest& request) const {
    if (!tokenDigest_) {
        if (!loopbackMayRead_) return ReadVerdict::Closed;
        return request.remoteIsLoopback ? ReadVerdict::Allowed : ReadVerdict::NotLoopback;
    }
    const std::string authorization = request.Header("authorization");
    const bool cookieOffered = request.headers.count("cookie") != 0;
    // Comes before the limiter, so a request without credentials gets NoCredentials even from a
    // stopped address.
    if (authorization.empty() && !cookieOffered) return ReadVerdict::NoCredentials;
    if (!MayTry(request)) return ReadVerdict::TooManyFailures;
    // An Authorization header settles the request alone: if it is wrong, a valid cookie beside it
    // is not looked at.
    if (!authorization.empty()) {
        auto bearer = BearerToken(authorization);
        if (bearer && Matches(*bearer)) return ReadVerdict::Allowed;
        CountFailure(request);
        return ReadVerdict::WrongToken;
    }
    // Every Cookie header counts; a browser sends one, but nothing stops a client sending more.
    bool offered = false;
    for (auto [it, end] = request.headers.equal_range("cookie"); it != end; ++it) {
        auto value = CookieValue(it->second);
        if (!value) continue;
        offered = true;
        if (ValidCookie(*value)) return ReadVerdict::Allowed;
    }
    // Cookies of other names are no attempt and cost nothing. Several wrong ones of ours in one
    // request count as a single failure.
    if (!offered) return ReadVerdict::NoCredentials;
    CountFailure(request);
    return ReadVerdict::WrongToken;
}

std::string ReadAccess::SessionCookie() const {
    if (!tokenDigest_) return std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Strict";
    // The expiry, rounded up to the hour, is in the value and checked by the server; the browser
    // keeps the cookie for its session.
    const std::int64_t lifetime = options_.cookieLifetime.count();
    // Adding 3599 before the division rounds up: 7201 becomes 10800, while 7200 stays 7200. A
    // sign-in can therefore last up to an hour longer than the configured lifetime.
    const std::int64_t expiry = (NowSeconds() + lifetime + 3599) / 3600 * 3600;
    return std::string(kCookieName) + "=" + CookieValueUntil(expiry) + "; Path=/; HttpOnly; SameSite=Strict" +
           (options_.secureCookie ? "; Secure" : "");
}

void ReadAccess::AllowOneTimeCode(std::string_view code) {
    std::lock_guard lock(codeMutex_);
    oneTimeCodeDigest_ = Sha256(code);
}

bool ReadAccess::RedeemOneTimeCode(std::string_view code) {
    std::lock_guard lock(codeMutex_);
    if (!oneTimeCodeDigest_) return false;
    // Comparing and clearing under one lock means that of two simultaneous requests with the right
    // code, just one gets true.
    const bool match = SameDigest(*oneTimeCodeDigest_, code);
    if (match) oneTimeCodeDigest_.reset();
    return match;
}

}  // namespace Orvane::Server
