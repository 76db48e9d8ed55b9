// GET /healthz for a load balancer: 200 "ok" while the snapshot store answers, 503 otherwise,
// so a balancer sends uploads only to instances that can store them.
#pragma once

#include "server/http/HttpRouter.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

// The store must outlive the handler.
HttpHandler MakeHealthHandler(const SnapshotStorage& store);

}  // namespace Orvane::Server
