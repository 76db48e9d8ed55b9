// GET /healthz for a load balancer: 200 "ok" while the snapshot store answers, 503 otherwise,
// so a balancer sends uploads only to instances that can store them.
#pragma once

#include <functional>

#include "server/http/HttpMessage.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

// The store must outlive the handler.
std::function<HttpResponse(const HttpRequest&)> MakeHealthHandler(const SnapshotStorage& store);

}  // namespace Orvane::Server
