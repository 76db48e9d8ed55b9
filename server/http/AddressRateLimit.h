// A token bucket per client address: each address may do something `perMinute` times a minute
// on average and save up to a minute's worth. Used for what one address may do at a rate (new
// players, uploads, sign-in attempts); an address that has been quiet long enough to fill its
// bucket again is forgotten, so the table holds only the addresses that are spending. IPv6
// addresses are limited by their /64, the least a single subscriber is given. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace Orvane::Server {

class AddressRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    // 0 per minute: no limit.
    explicit AddressRateLimit(std::size_t perMinute) : perMinute_(perMinute) {}

    // Takes a token of the address; when it has none, the whole seconds until it has one.
    std::optional<std::chrono::seconds> Take(const std::string& address, Clock::time_point now = Clock::now());
    // Whether the address could take a token now, without taking one.
    bool HasToken(const std::string& address, Clock::time_point now = Clock::now()) const;

    std::size_t PerMinute() const { return perMinute_; }
    // The addresses being tracked now (for tests of the table's bound).
    std::size_t Tracked() const;

    // The part of an address that is limited: an IPv4 address whole, an IPv6 one by its /64.
    static std::string LimitedPart(const std::string& address);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point filled;  // when `tokens` was last brought up to date
    };
    double TokensNow(const Bucket& bucket, Clock::time_point now) const;
    void ForgetFullBuckets(Clock::time_point now);

    const std::size_t perMinute_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t sweepAt_ = 1024;  // the table's size that starts the next sweep
};

}  // namespace Orvane::Server
