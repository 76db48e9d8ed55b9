/*
 * Asks an analytics server two things over HTTP and turns each failure into a few words for a
 * person to read. The stored count goes through httplib: one GET, then the status, then the
 * "total" in the JSON body, each stage returning its own reason. The health probe goes through
 * libcurl and reports only status and transport errors. Both block the caller until an answer or a
 * timeout.
 */
#include "sim/host/ServerQueries.h"

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "orvane/formats/AnalyticsEndpoints.h"

namespace Orvane::Sim {

StoredCount CountStoredOnServer(const std::string& baseUrl, const std::optional<std::string>& readToken) {
    if (baseUrl.rfind("http://", 0) != 0) return {std::nullopt, "not reachable"};
    httplib::Client client(baseUrl);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    httplib::Headers headers;
    if (readToken) headers.emplace("Authorization", "Bearer " + *readToken);
    auto answer = client.Get(Services::AnalyticsEndpoints::STATS, headers);
    if (!answer) return {std::nullopt, "not reachable"};
    if (answer->status == 401 || answer->status == 403) {
        return {std::nullopt, readToken ? "refused the read token (answered " + std::to_string(answer->status) + ")"
                                        : "asks for a read token (give orvane-sim --read-token-file)"};
    }
    if (answer->status != 200) return {std::nullopt, "answered " + std::to_string(answer->status) + " to /api/stats"};
    // With exceptions off, malformed JSON parses to a discarded value that is not an object, so it
    // ends in the same reason as a missing total.
    auto stats = nlohmann::json::parse(answer->body, nullptr, false);
    if (!stats.is_object() || !stats.contains("total") || !stats["total"].is_number_integer())
        return {std::nullopt, "answered /api/stats without a total"};
    return {stats["total"].get<std::int64_t>(), ""};
}

std::optional<std::int64_t> StoredOnServer(const std::string& baseUrl, const std::optional<std::string>& readToken) {
    return CountStoredOnServer(baseUrl, readToken).total;
}

std::string WhyServerDoesNotAnswer(const std::string& baseUrl) {
    // libcurl, as the device uses, so an https server is asked the same way.
    CURL* curl = curl_easy_init();
    if (!curl) return "no HTTP client";
    std::string url = baseUrl;
    // A base address gives the same URL with or without its final slash.
    if (!url.empty() && url.back() == '/') url.pop_back();
    url += Services::AnalyticsEndpoints::HEALTH;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Without a callback libcurl would print the body to standard output. Returning the full size
    // reports it as consumed; a smaller number would abort the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Checked before the status, which stays 0 when no response came.
    if (result != CURLE_OK) return curl_easy_strerror(result);
    if (status != 200) return "status " + std::to_string(status);
    return "";
}

}  // namespace Orvane::Sim
