// Registers the installation with the push service, asks once for permission to show
// notifications, and learns the push player id that becomes the player's identity in every
// analytics back-end and in the upload. A behaviour of the first scene.
//
// Main loop only. The change handler and the prompt's completion are static and touch only
// process-wide state, so they stay valid after this object is gone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"
#include "orvane/platform/sdk/PushSdk.h"

namespace Orvane::Services {

class OneSignalInitialize : public Platform::Behaviour {
public:
    static constexpr double PlayerIdPollSeconds = 0.5;  // real time
    static constexpr const char* CurrentIdMessage = "Current OneSignal ID :";
    static constexpr std::size_t MaxPlayerIdLength = 64;

    // The nine start steps, in order.
    void Start() override;

    // Takes the id the service already has, unless one is stored from an earlier run.
    static void SetOneSignalPlayerId();
    // Shows the permission prompt unless it was answered on an earlier start; not awaited.
    static void askForNotificationsPermission();
    // Polls the service every 0.5 s of real time until it reports an id.
    Platform::Routine checkForOnesignalUserId();

    static void OneSignal_subscriptionObserver(const Platform::PushSubscriptionState& current,
                                               const Platform::PushSubscriptionState& previous);
    // Foreground notifications are shown as the service shows them.
    static std::optional<Platform::PushNotification> onNotificationWillShow(
        const Platform::PushNotification& notification);

    // The id becomes an upload's file name and every back-end's user id, so only letters,
    // digits, '-' and '_' are taken (the service's ids are GUIDs).
    static bool IsUsablePlayerId(const std::string& id);

private:
    // The service's current id when it has a usable one, else empty.
    static std::string ServiceId();
    // An id the service reported, filtered through IsUsablePlayerId.
    static std::string Usable(const std::string& id);

    static inline bool promptInFlight_ = false;
    static inline bool unusableIdReported_ = false;
};

}  // namespace Orvane::Services
