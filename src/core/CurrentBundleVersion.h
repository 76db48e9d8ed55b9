// The build's identity: version name, beta marker and version code. The bootstrap copies the
// version and the code into the player data store.
#pragma once

#include <string>

namespace Orvane::Services {

class CurrentBundleVersion {
public:
    static inline std::string version = "1.1.9";
    static inline bool IsBetaBuild = false;
    static inline std::string AndroidBundleVersionCode = "23012512";

    // "v. 1.1.9", or "v. 1.1.9 (23012512)" for a beta build.
    static std::string ReleaseInfo() {
        if (IsBetaBuild) return "v. " + version + " (" + AndroidBundleVersionCode + ")";
        return "v. " + version;
    }
};

}  // namespace Orvane::Services
