#include "analytics_events/FirebaseInitialize.h"

#include "core/OrvaneManager.h"
#include "core/ServicesContext.h"
#include "platform/sdk/FirebaseAnalyticsSdk.h"

namespace Orvane::Services {

void FirebaseInitialize::Start() { CheckGPS(); }

void FirebaseInitialize::CheckGPS() {
    auto* firebase = Context().firebase;
    if (!firebase) return;
    // Runs off the main loop: it only flips the collection switch and one boolean that the
    // main loop reads later.
    firebase->CheckAndFixDependenciesAsync([firebase](Platform::FirebaseDependencyStatus) {
        firebase->SetAnalyticsCollectionEnabled(true);
        if (auto* bootstrap = OrvaneManager::Instance) bootstrap->IsFirebaseAvailable = false;
    });
}

}  // namespace Orvane::Services
