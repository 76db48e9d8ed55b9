// Start-up of Firebase Analytics: on its first run, asks Firebase to check (and fix) its device
// dependencies; when that check completes, on whatever thread, analytics collection is switched
// on and then, on the main loop, the bootstrap's IsFirebaseAvailable is set to whether the check
// found Firebase available.
#pragma once

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Services {

class FirebaseInitialize : public Platform::Behaviour {
public:
    void Start() override;
    // Starts the dependency check and returns at once.
    void CheckGPS();
};

}  // namespace Orvane::Services
