// The facade's way out to each back-end, in one place: every call looks up its back-end in the
// services context and skips one that is not present, and the snapshot steps skip while the
// snapshot manager does not exist yet.
#pragma once

#include <string>

#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/platform/common/Value.h"
#include "orvane/platform/sdk/AppMetricaSdk.h"
#include "orvane/platform/sdk/EngineAnalyticsSdk.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"
#include "orvane/platform/sdk/IronSourceAnalyticsSdk.h"

namespace Orvane::Services::AnalyticsBackends {

using AnalyticsEvents = Analytics_Manager::AnalyticsEvents;

void SetSnapshotKey(Formats::AnalyticsEvents event, const std::string& key, Platform::Value value);
void RegisterSnapshot(Formats::AnalyticsEvents event);
void LogFirebase(const std::string& name, const Platform::FirebaseParameters& parameters);
void ReportAppMetrica(const std::string& name, const Platform::AppMetricaMap& parameters);
void SubmitEngineAnalytics(const std::string& name, const Platform::EngineAnalyticsParameters& parameters);
void LogCrashlytics(const std::string& line);
// IronSource analytics, or nullptr when it is not present.
Platform::IronSourceAnalyticsSdk* IronSourceAnalytics();

}  // namespace Orvane::Services::AnalyticsBackends
