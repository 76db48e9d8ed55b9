// The two questions the simulator asks an analytics server of its own accord: whether it
// answers at all (its health endpoint), and how many snapshots it holds (its stats endpoint).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::Sim {

// The server's count of stored snapshots and, when it cannot be told, why not in a few words:
// "not reachable" (no answer, or an https server, which this client does not speak), "asks for
// a read token (...)" or "refused the read token (answered 401)" (its read side wants another
// token), "answered 503 to /api/stats".
struct StoredCount {
    std::optional<std::int64_t> total;
    std::string unknownWhy;
};
StoredCount CountStoredOnServer(const std::string& baseUrl, const std::optional<std::string>& readToken);

// The count alone, with the read token when one is needed; nullopt when it cannot be told.
std::optional<std::int64_t> StoredOnServer(const std::string& baseUrl, const std::optional<std::string>& readToken);

// Empty when the server's health endpoint answers 200 within a few seconds; otherwise why not,
// in a few words ("connection refused", "status 503").
std::string WhyServerDoesNotAnswer(const std::string& baseUrl);

}  // namespace Orvane::Sim
