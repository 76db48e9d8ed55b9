/*
 * Holds the single configuration object, built with its defaults on the first call and shared by
 * reference.
 */
#include "orvane/core/BuildConfig.h"

namespace Orvane::Services {

BuildConfig& Config() {
    static BuildConfig config;
    return config;
}

}  // namespace Orvane::Services
