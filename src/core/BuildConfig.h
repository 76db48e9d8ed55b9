// The build's identifiers and service settings in one place: app keys, ad unit and push app
// ids, the DES key and iv shared with the analytics server, the server's base URL, request
// time-outs. Hosts may override them (tests, the simulated session). Nothing here is logged.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/formats/UploadCipher.h"
#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Services {

struct BuildConfig {
    // Analytics upload file cipher, agreed with the analytics server.
    Platform::DesBlock analyticsKey = Formats::UploadCipher{}.key;
    Platform::DesBlock analyticsIv = Formats::UploadCipher{}.iv;

    // The maker's analytics server.
    std::string analyticsServerBaseUrl = "http://127.0.0.1:8080";
    double httpTimeoutSeconds = 30;

    // Snapshot pipeline versions and upload threshold wanted by the host.
    std::int32_t controlParametersFileVersion = 1;
    std::int32_t keysIndicesFileVersion = 1;
    std::int32_t uploadThresholdBytes = 10000;

    // Outside SDK identifiers (per-app settings).
    std::string ironSourceAppKey = "1a2b3c4d5";
    std::string appOpenAdUnitId = "ca-app-pub-3940256099942544/3419835294";
    std::string oneSignalAppId = "00000000-0000-0000-0000-000000000000";
    std::string appMetricaApiKey = "00000000-0000-0000-0000-000000000000";
    std::string adQualityAppKey = "5f3e9a1c";  // 8 lower-case hex digits
};

// The process-wide build configuration; hosts may change it before the first scene starts.
BuildConfig& Config();

}  // namespace Orvane::Services
