// The platforms the services reach, installed once by the host (the simulated session, a test
// fixture) before the first scene starts. The services look up the platform they need here
// when they need it: the behaviours in their steps, the static facades (the data store, the
// logger, the analytics back-ends) and the snapshot file at each call. The context also carries
// the bootstrap's seams, so a new context starts with none of the previous host's.
#pragma once

#include "orvane/core/BootstrapSeams.h"

namespace Orvane::Platform {
class Engine;
class Settings;
class FileSystem;
class HttpClient;
class MediationSdk;
class AppOpenAdSdk;
class FirebaseAnalyticsSdk;
class AppMetricaSdk;
class EngineAnalyticsSdk;
class CrashlyticsSdk;
class IronSourceAnalyticsSdk;
class AdQualitySdk;
class RemoteConfigSdk;
class PushSdk;
class LogViewer;
}  // namespace Orvane::Platform

namespace Orvane::Services {

struct ServicesContext {
    Platform::Engine* engine = nullptr;
    Platform::Settings* settings = nullptr;
    // The file system the snapshot file is written through; the real one when null.
    Platform::FileSystem* files = nullptr;
    Platform::HttpClient* http = nullptr;
    Platform::MediationSdk* mediation = nullptr;
    Platform::AppOpenAdSdk* appOpenAds = nullptr;
    Platform::FirebaseAnalyticsSdk* firebase = nullptr;
    Platform::AppMetricaSdk* appMetrica = nullptr;
    Platform::EngineAnalyticsSdk* engineAnalytics = nullptr;
    Platform::CrashlyticsSdk* crashlytics = nullptr;
    Platform::IronSourceAnalyticsSdk* ironSourceAnalytics = nullptr;
    Platform::AdQualitySdk* adQuality = nullptr;
    Platform::RemoteConfigSdk* remoteConfig = nullptr;
    Platform::PushSdk* push = nullptr;
    BootstrapSeams seams;
};

// The installed context (all empty until a host installs one).
ServicesContext& Context();
void InstallContext(const ServicesContext& context);

}  // namespace Orvane::Services
