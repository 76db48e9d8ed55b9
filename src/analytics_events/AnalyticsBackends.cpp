/*
 * Forwards analytics calls to whichever back-ends are present. Each function fetches its pointer
 * anew on every call and does nothing when it is null, so callers need no checks and a back-end
 * set later is picked up by the next call. Nothing is queued for an absent one.
 */
#include "orvane/analytics_events/AnalyticsBackends.h"

#include <utility>

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/sdk/CrashlyticsSdk.h"

namespace Orvane::Services::AnalyticsBackends {

void SetSnapshotKey(Formats::AnalyticsEvents event, const std::string& key, Platform::Value value) {
    // Without a manager the value is dropped, not kept for later.
    if (auto* manager = Analytics_Manager::Instance) manager->SetKeyValue(event, key, std::move(value));
}

void RegisterSnapshot(Formats::AnalyticsEvents event) {
    if (auto* manager = Analytics_Manager::Instance) manager->RegisterEvent(event);
}

void LogFirebase(const std::string& name, const Platform::FirebaseParameters& parameters) {
    if (auto* firebase = Context().firebase) firebase->LogEvent(name, parameters);
}

void ReportAppMetrica(const std::string& name, const Platform::AppMetricaMap& parameters) {
    if (auto* appMetrica = Context().appMetrica) appMetrica->ReportEvent(name, parameters);
}

void SubmitEngineAnalytics(const std::string& name, const Platform::EngineAnalyticsParameters& parameters) {
    // The result code tells whether the service took the event; nothing retries, so it is not read.
    if (auto* engineAnalytics = Context().engineAnalytics) (void)engineAnalytics->CustomEvent(name, parameters);
}

void LogCrashlytics(const std::string& line) {
    if (auto* crashlytics = Context().crashlytics) crashlytics->Log(line);
}

// Unlike the functions above, this one hands out the pointer itself, so the caller must test it
// for null before use.
Platform::IronSourceAnalyticsSdk* IronSourceAnalytics() { return Context().ironSourceAnalytics; }

}  // namespace Orvane::Services::AnalyticsBackends
