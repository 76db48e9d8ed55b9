#include "server/http/AddressRateLimit.h"

#include <algorithm>
#include <cmath>

#include <boost/asio/ip/address.hpp>

namespace Orvane::Server {

std::string AddressRateLimit::LimitedPart(const std::string& address) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    if (error || !parsed.is_v6() || parsed.to_v6().is_v4_mapped()) return address;
    auto bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

double AddressRateLimit::TokensNow(const Bucket& bucket, Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - bucket.filled).count();
    return std::min<double>(static_cast<double>(perMinute_),
                            bucket.tokens + std::max(0.0, seconds) * static_cast<double>(perMinute_) / 60.0);
}

void AddressRateLimit::ForgetFullBuckets(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        it = TokensNow(it->second, now) >= static_cast<double>(perMinute_) ? buckets_.erase(it) : std::next(it);
    }
    sweepAt_ = std::max<std::size_t>(1024, buckets_.size() * 2);
}

std::optional<std::chrono::seconds> AddressRateLimit::Take(const std::string& address, Clock::time_point now) {
    if (perMinute_ == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (buckets_.size() >= sweepAt_) ForgetFullBuckets(now);
    auto [it, added] = buckets_.try_emplace(LimitedPart(address), Bucket{static_cast<double>(perMinute_), now});
    Bucket& bucket = it->second;
    bucket.tokens = TokensNow(bucket, now);
    bucket.filled = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    const double wait = (1.0 - bucket.tokens) * 60.0 / static_cast<double>(perMinute_);
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(wait)));
}

bool AddressRateLimit::HasToken(const std::string& address, Clock::time_point now) const {
    if (perMinute_ == 0) return true;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(LimitedPart(address));
    return it == buckets_.end() || TokensNow(it->second, now) >= 1.0;
}

std::size_t AddressRateLimit::Tracked() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace Orvane::Server
