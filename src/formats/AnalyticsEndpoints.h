// The analytics server's endpoints, after its base URL: what the device requests and what the
// server answers, in one place so the two cannot drift apart.
#pragma once

namespace Orvane::Formats {

struct AnalyticsEndpoints {
    // The control files, downloaded by the device.
    static constexpr const char* CONTROL_PARAMETERS = "/file/advanced_analytics/velto_run/ControlParameters.dat";
    static constexpr const char* KEYS_INDICES = "/file/advanced_analytics/velto_run/KeysIndices.dat";
    // The upload of the encrypted analytics file: the server's route, and the URL the device posts
    // to (the route with the query naming the kind of file and the game).
    static constexpr const char* UPLOAD = "/api/advanced_analytics/upload.v2.php";
    static constexpr const char* UPLOAD_TYPE = "PlayerAnalytics";  // the query's type=
    static constexpr const char* UPLOAD_GAME = "velto_run";        // the query's game=
    static constexpr const char* PLAYER_DATA_UPLOAD =
        "/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run";
    // The server's own read endpoints.
    static constexpr const char* STATS = "/api/stats";
    static constexpr const char* SNAPSHOTS = "/api/snapshots";
    static constexpr const char* HEALTH = "/healthz";
};

}  // namespace Orvane::Formats
