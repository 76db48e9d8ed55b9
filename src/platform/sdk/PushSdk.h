// The push-notification SDK as the services use it (its single default instance): privacy
// consent, initialization with the app id, location and link settings, the permission prompt,
// the push subscription state with its change notification, and foreground display.
//
// Thread-safety: main loop only. The SDK delivers every notification and the prompt's
// completion on the main loop (they write persistent settings).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {

// The installation's registration with the push service. userId is the push player id;
// empty until the service has registered the installation.
struct PushSubscriptionState {
    std::string userId;
};

// A notification about to be shown while the app is in the foreground.
struct PushNotification {
    std::string notificationId;
    std::string title;
    std::string body;
    bool operator==(const PushNotification&) const = default;
};

enum class NotificationPermission : std::int32_t { Denied = 0, Granted = 1 };

class PushSdk {
public:
    virtual ~PushSdk() = default;

    // Whether data collection waits for the app's consent.
    virtual void SetRequiresPrivacyConsent(bool required) = 0;
    virtual void Initialize(const std::string& appId) = 0;
    virtual void SetShareLocation(bool share) = 0;
    // False: a notification's link opens outside the app.
    virtual void SetLaunchURLsInApp(bool inApp) = 0;
    virtual void SetPrivacyConsent(bool given) = 0;

    // Asked before a foreground notification is shown: the handler returns the notification
    // to show, or no value to keep it from being shown.
    using NotificationWillShowHandler = std::function<std::optional<PushNotification>(const PushNotification&)>;
    virtual void AddNotificationWillShowHandler(NotificationWillShowHandler handler) = 0;

    using PushSubscriptionChangedHandler =
        std::function<void(const PushSubscriptionState& current, const PushSubscriptionState& previous)>;
    virtual void AddPushSubscriptionStateChangedHandler(PushSubscriptionChangedHandler handler) = 0;

    // No value before the SDK has been initialized.
    virtual std::optional<PushSubscriptionState> CurrentPushSubscriptionState() const = 0;

    // Shows the system permission prompt; completion runs once the player has answered, or
    // with an error when the prompt could not be shown. It may never run.
    using PermissionPromptCompletion = std::function<void(const Result<NotificationPermission>&)>;
    virtual void PromptForPushNotificationsWithUserResponse(PermissionPromptCompletion completion) = 0;
};

}  // namespace Orvane::Platform
