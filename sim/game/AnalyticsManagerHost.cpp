/*
 * Place creates the object and adds the host, Awake makes sure a manager sits beside it, and Start
 * hands that manager the build configuration. The manager is looked up before it is added, so an
 * object that already carries one keeps it.
 */
#include "sim/game/AnalyticsManagerHost.h"

#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Sim {

AnalyticsManagerHost& AnalyticsManagerHost::Place(Platform::Engine& engine) {
    Platform::GameObject& object = engine.CreateGameObject(ObjectName);
    engine.DontDestroyOnLoad(object);
    return object.AddComponent<AnalyticsManagerHost>();
}

void AnalyticsManagerHost::Awake() {
    manager_ = gameObject().GetComponent<Services::Analytics_Manager>();
    if (!manager_) manager_ = &gameObject().AddComponent<Services::Analytics_Manager>();
}

// In the first-run step, so every object of the scene (and the services context) exists.
void AnalyticsManagerHost::Start() {
    // The flag is set before Initialize and is not cleared afterwards, so one host makes that call
    // at most once.
    if (initializeCalled_ || !manager_) return;
    initializeCalled_ = true;
    const Services::BuildConfig& config = Services::Config();
    manager_->Initialize(config.controlParametersFileVersion, config.keysIndicesFileVersion,
                         config.uploadThresholdBytes);
}

}  // namespace Orvane::Sim
