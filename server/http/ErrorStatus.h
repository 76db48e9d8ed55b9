// The one place where an error's kind becomes an HTTP status: bad input 400, nothing there 404,
// a store that does not answer 503 (the client sends again later), a full disk 507, any other
// failed read or write, a damaged file and a fault of ours 500. A handler answers every failure
// it cannot name better with this status, and logs the reason of each 5xx but 503 (the store
// logs its own outages).
#pragma once

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

int StatusFor(const Platform::Error& error);

}  // namespace Orvane::Server
