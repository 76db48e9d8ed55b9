#include "analytics_events/FirebaseInitialize.h"

#include "core/OrvaneManager.h"
#include "core/ServicesContext.h"
#include "platform/engine/Engine.h"
#include "platform/sdk/FirebaseAnalyticsSdk.h"

namespace Orvane::Services {

namespace {

void ClearFirebaseAvailable() {
    if (auto* bootstrap = OrvaneManager::Instance) bootstrap->IsFirebaseAvailable = false;
}

}  // namespace

void FirebaseInitialize::Start() { CheckGPS(); }

void FirebaseInitialize::CheckGPS() {
    auto* firebase = Context().firebase;
    if (!firebase) return;
    auto* engine = Context().engine;
    // The completion may run on the check's own thread. The collection switch is the SDK's and
    // safe there; the bootstrap's flag (and the bootstrap itself, which may be going away) belong
    // to the main loop, so the flag is cleared there, in the next frame.
    firebase->CheckAndFixDependenciesAsync([firebase, engine](Platform::FirebaseDependencyStatus) {
        firebase->SetAnalyticsCollectionEnabled(true);
        if (engine) engine->Post(ClearFirebaseAvailable);
        else ClearFirebaseAvailable();
    });
}

}  // namespace Orvane::Services
