// A stand-in for the push-notification service: the installation gets its player id a set time
// after initialization (once consent is given when it is required), or never; the permission
// prompt is answered a set time after it is shown, granted or denied, or never. Every call is
// recorded in order, for tests and the session timeline.
//
// Main loop only. Pending timers keep the service's state alive, so the service may go before
// the engine does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/sdk/PushSdk.h"

namespace Orvane::Sim {

struct SimPushScript {
    // Seconds of real time from initialization to registration; 0 registers during
    // initialization, no value never registers.
    std::optional<double> idAfterSeconds = 2.0;
    std::string playerId = "5b2f8c1e-9d47-4a3b-8e6f-0c1d2a3b4c5d";
    // Seconds of real time from showing the prompt to the player's answer; no value: never.
    std::optional<double> promptAnswerSeconds = 3.0;
    bool granted = true;
    // The prompt cannot be shown: its completion reports an error at once.
    bool promptFails = false;
};

class SimPushService : public Platform::PushSdk {
public:
    struct Call {
        std::string name;      // the interface's operation name
        std::string argument;  // its argument as text, empty when it has none
        double atSeconds = 0;  // real time since start
    };

    SimPushService(Platform::Engine& engine, SimPushScript script);

    void SetRequiresPrivacyConsent(bool required) override;
    void Initialize(const std::string& appId) override;
    void SetShareLocation(bool share) override;
    void SetLaunchURLsInApp(bool inApp) override;
    void SetPrivacyConsent(bool given) override;
    void AddNotificationWillShowHandler(NotificationWillShowHandler handler) override;
    void AddPushSubscriptionStateChangedHandler(PushSubscriptionChangedHandler handler) override;
    std::optional<Platform::PushSubscriptionState> CurrentPushSubscriptionState() const override;
    void PromptForPushNotificationsWithUserResponse(PermissionPromptCompletion completion) override;

    // A notification arriving while the app is in the foreground: what is displayed, after
    // every will-show handler has had its say.
    std::optional<Platform::PushNotification> ReceiveInForeground(const Platform::PushNotification& notification);

    const std::vector<Call>& Calls() const;
    // The calls with that name, in order.
    std::vector<Call> CallsNamed(const std::string& name) const;
    bool Registered() const;
    std::size_t PromptsShown() const;
    std::size_t PromptsAnswered() const;

private:
    struct State;
    static void Record(State& state, std::string name, std::string argument);
    static void TryRegister(State& state);
    static Platform::Routine RegisterLater(std::shared_ptr<State> state, double seconds);
    static Platform::Routine AnswerLater(std::shared_ptr<State> state, double seconds,
                                         PermissionPromptCompletion completion);

    Platform::Engine& engine_;
    std::shared_ptr<State> state_;
};

}  // namespace Orvane::Sim
