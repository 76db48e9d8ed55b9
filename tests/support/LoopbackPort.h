// Free ports on the loopback interface, for the servers tests start.
#pragma once

namespace Orvane::Testing {

// A port on 127.0.0.1 that nothing listens on right now (0 when none could be found). Another
// program may take it before the caller binds it: callers try again on a failed bind.
int FreeLoopbackPort();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool LoopbackPortAccepts(int port);

}  // namespace Orvane::Testing
