/*
 * Keeps one process-wide context, built on first use and overwritten whole by InstallContext.
 */
#include "orvane/core/ServicesContext.h"

namespace Orvane::Services {

ServicesContext& Context() {
    static ServicesContext context;
    return context;
}

void InstallContext(const ServicesContext& context) { Context() = context; }

}  // namespace Orvane::Services
