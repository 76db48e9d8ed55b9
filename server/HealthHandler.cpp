#include "server/HealthHandler.h"

namespace Orvane::Server {

HttpHandler MakeHealthHandler(const SnapshotStorage& store) {
    return [&store](const HttpRequest&) {
        HttpResponse response;
        // Never cached: a balancer must see the store's state now.
        response.headers.emplace_back("Cache-Control", "no-store");
        if (store.Healthy()) {
            response.body = "ok\n";
        } else {
            response.status = 503;
            response.body = "the snapshot store does not answer\n";
        }
        return response;
    };
}

}  // namespace Orvane::Server
