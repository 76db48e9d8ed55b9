/*
 * Start sets up the push service, after which three routes can bring the player id: a direct read,
 * the subscription handler and a polling routine. They share the filter in Usable and look at
 * NoIdStored before storing, so an id already kept is not replaced. The permission prompt runs
 * beside them and reports back through a static flag and the stored answer.
 */
#include "orvane/remote/OneSignalInitialize.h"

#include <algorithm>

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

namespace {

Platform::Log* EngineLog() {
    auto* engine = Context().engine;
    return engine ? &engine->GetLog() : nullptr;
}

bool NoIdStored() { return OrvaneManager::OneSignalPlayerId().empty(); }

}  // namespace

void OneSignalInitialize::Start() {
    auto* push = Context().push;
    if (!push) {
        if (auto* log = EngineLog()) log->Warning("No push service; the player id stays unknown");
        return;
    }
    // Consent is demanded before Initialize and given only after the two settings below, so the
    // SDK holds back until they are in place.
    push->SetRequiresPrivacyConsent(true);
    push->Initialize(Config().oneSignalAppId);
    push->SetShareLocation(false);
    push->SetLaunchURLsInApp(false);
    push->SetPrivacyConsent(true);
    push->AddNotificationWillShowHandler(&OneSignalInitialize::onNotificationWillShow);
    SetOneSignalPlayerId();
    askForNotificationsPermission();
    StartRoutine(checkForOnesignalUserId());
}

void OneSignalInitialize::SetOneSignalPlayerId() {
    // A stored id ends the step here, before the change handler is registered.
    if (!NoIdStored()) return;
    auto* push = Context().push;
    if (!push) return;
    // Registered before the read below, so an empty answer there still leaves a way for the id to
    // arrive later.
    push->AddPushSubscriptionStateChangedHandler(&OneSignalInitialize::OneSignal_subscriptionObserver);
    const std::string id = ServiceId();
    if (id.empty()) return;
    if (auto* log = EngineLog()) log->Info(std::string(CurrentIdMessage) + id);
    OrvaneManager::SetOneSignalPlayerId(id);
    AnalyticsHelper::DiagnoseIssue(AnalyticsHelper::DiagnosingIssues::FetchingOneSignalUserID);
}

void OneSignalInitialize::OneSignal_subscriptionObserver(const Platform::PushSubscriptionState& current,
                                                         const Platform::PushSubscriptionState& /*previous*/) {
    const std::string serviceId = ServiceId();
    // The id carried by the notification counts only when the service itself has no usable one.
    const std::string id = serviceId.empty() ? Usable(current.userId) : serviceId;
    if (!id.empty() && NoIdStored()) OrvaneManager::SetOneSignalPlayerId(id);
}

Platform::Routine OneSignalInitialize::checkForOnesignalUserId() {
    for (;;) {
        co_await Platform::WaitForSecondsRealtime{PlayerIdPollSeconds};
        const std::string serviceId = ServiceId();
        // An id refused by the filter also reads as empty here, so polling goes on past it.
        if (serviceId.empty()) continue;
        if (NoIdStored()) OrvaneManager::SetOneSignalPlayerId(serviceId);
        co_return;
    }
}

void OneSignalInitialize::askForNotificationsPermission() {
    if (!OrvaneManager::IsNotificationPermissionDetermined().empty()) return;
    // One prompt at a time: a second start-up object in the same run must not stack another.
    if (promptInFlight_) return;
    auto* push = Context().push;
    if (!push) return;
    // Set before the call, so that a completion running at once inside it still ends with the flag
    // cleared.
    promptInFlight_ = true;
    push->PromptForPushNotificationsWithUserResponse(
        [](const Platform::Result<Platform::NotificationPermission>& answer) {
            promptInFlight_ = false;
            // Granted and denied alike settle the question; a failed prompt is tried on the next start.
            if (answer.ok()) OrvaneManager::SetIsNotificationPermissionDetermined("true");
        });
}

std::optional<Platform::PushNotification> OneSignalInitialize::onNotificationWillShow(
    const Platform::PushNotification& notification) {
    return notification;
}

bool OneSignalInitialize::IsUsablePlayerId(const std::string& id) {
    if (id.empty() || id.size() > MaxPlayerIdLength) return false;
    // Explicit ranges keep the test independent of the locale, which std::isalnum is not.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

std::string OneSignalInitialize::ServiceId() {
    auto* push = Context().push;
    if (!push) return {};
    const auto state = push->CurrentPushSubscriptionState();
    return state ? Usable(state->userId) : std::string();
}

std::string OneSignalInitialize::Usable(const std::string& id) {
    // Having no id yet is normal and goes unreported. A refused one is reported once per run,
    // since the poll would otherwise repeat the warning every half second.
    if (id.empty() || IsUsablePlayerId(id)) return id;
    if (!unusableIdReported_) {
        unusableIdReported_ = true;
        if (auto* log = EngineLog())
            log->Warning("Push player id ignored: only letters, digits, '-' and '_' are accepted (up to " +
                         std::to_string(MaxPlayerIdLength) + ")");
    }
    return {};
}

}  // namespace Orvane::Services
