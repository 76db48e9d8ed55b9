/*
 * Gives errors their readable form: a fixed name for each kind, and an Error built from an errno
 * value.
 */
#include "orvane/platform/common/Result.h"

#include <cerrno>
#include <cstring>

namespace Orvane::Platform {

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Invalid:
            return "invalid";
        case ErrorKind::NotFound:
            return "not found";
        case ErrorKind::Unavailable:
            return "unavailable";
        case ErrorKind::Io:
            return "i/o";
        case ErrorKind::Corrupt:
            return "corrupt";
        // Shares the return after the switch, so a value outside the enum also gets a name.
        case ErrorKind::Internal:
            break;
    }
    return "internal";
}

Error SystemError(const std::string& context, int osError) {
    // ENOTDIR means a parent in the path is not a folder, so the target cannot exist; EACCES, for
    // example, becomes Io.
    const ErrorKind kind = osError == ENOENT || osError == ENOTDIR ? ErrorKind::NotFound : ErrorKind::Io;
    return Error{context + ": " + std::strerror(osError), std::nullopt, kind, osError};
}

}  // namespace Orvane::Platform
