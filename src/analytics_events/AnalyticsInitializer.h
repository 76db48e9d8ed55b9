// Start-up of IronSource ad quality and IronSource analytics. On its first run the behaviour
// waits, frame by frame and without limit, for the push player id and then starts ad quality
// with it; the bootstrap calls InitializeIronsourceAnalytics once the ads are up.
#pragma once

#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"
#include "orvane/platform/sdk/AdQualitySdk.h"

namespace Orvane::Services {

struct BootstrapSeams;

class AnalyticsInitializer : public Platform::Behaviour {
public:
    // Told by ad quality how its start went; nothing is done either way.
    class AdQualitySdkInit : public Platform::AdQualityInitListener {
    public:
        void adQualitySdkInitSuccess() override {}
        void adQualitySdkInitFailed(int /*adQualitySdkInitError*/, const std::string& /*errorMessage*/) override {}
    };

    void Start() override;
    Platform::Routine InitializeAfterGettingUserId();
    void initializeIronsourceAdQuality();

    // Gives IronSource analytics the push player id (hyphens made underscores) as its app user
    // id and starts it. Asked before any id is known, it waits for the id first.
    static void InitializeIronsourceAnalytics();

    // Makes the bootstrap's first run call InitializeIronsourceAnalytics.
    static void PlugIntoBootstrap(BootstrapSeams& seams);
};

}  // namespace Orvane::Services
