#include "server/http/ErrorStatus.h"

#include <cerrno>

namespace Orvane::Server {

int StatusFor(const Platform::Error& error) {
    switch (error.kind) {
        case Platform::ErrorKind::Invalid:
            return 400;
        case Platform::ErrorKind::NotFound:
            return 404;
        case Platform::ErrorKind::Unavailable:
            return 503;
        case Platform::ErrorKind::Io:
            return error.osError == ENOSPC || error.osError == EDQUOT ? 507 : 500;
        case Platform::ErrorKind::Corrupt:
        case Platform::ErrorKind::Internal:
            break;
    }
    return 500;
}

}  // namespace Orvane::Server
