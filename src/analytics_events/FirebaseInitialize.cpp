#include "orvane/analytics_events/FirebaseInitialize.h"

#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"

namespace Orvane::Services {

namespace {

void SetFirebaseAvailable(bool available) {
    if (auto* bootstrap = OrvaneManager::Instance) bootstrap->IsFirebaseAvailable = available;
}

}  // namespace

void FirebaseInitialize::Start() { CheckGPS(); }

void FirebaseInitialize::CheckGPS() {
    auto* firebase = Context().firebase;
    if (!firebase) return;
    auto* engine = Context().engine;
    // The completion may run on the check's own thread. The collection switch is the SDK's and
    // safe there; the bootstrap's flag (and the bootstrap itself, which may be going away) belong
    // to the main loop, so the flag is set there, in the next frame. It follows the check: only
    // an available Firebase can take the app-open ads' events.
    firebase->CheckAndFixDependenciesAsync([firebase, engine](Platform::FirebaseDependencyStatus status) {
        firebase->SetAnalyticsCollectionEnabled(true);
        const bool available = status == Platform::FirebaseDependencyStatus::Available;
        if (engine)
            engine->Post([available] { SetFirebaseAvailable(available); });
        else
            SetFirebaseAvailable(available);
    });
}

}  // namespace Orvane::Services
