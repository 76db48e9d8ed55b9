/*
 * Plays back a scripted push-notification service: interface calls are logged with their time, and
 * registration and prompt answers follow the script's delays. Initialize either registers at once
 * or starts a timer routine, and both ways end in TryRegister, which checks every condition again.
 * SetPrivacyConsent also leads there, so due time and consent may come in either order. All
 * mutable data sits in the shared State, which the routines hold by shared pointer instead of
 * touching the service object.
 */
#include "sim/sdk/SimPushService.h"

namespace Orvane::Sim {

namespace {
const char* BoolText(bool value) { return value ? "true" : "false"; }
}  // namespace

struct SimPushService::State {
    SimPushScript script;
    Platform::Engine* engine = nullptr;
    std::vector<Call> calls;
    std::vector<NotificationWillShowHandler> willShowHandlers;
    std::vector<PushSubscriptionChangedHandler> changedHandlers;
    bool requiresConsent = false;
    bool consentGiven = false;
    bool initialized = false;
    bool registrationDue = false;  // the registration time has come
    // No value before Initialize. After it the state exists with an empty userId, and a non-empty
    // userId is what counts as registered.
    std::optional<Platform::PushSubscriptionState> subscription;
    std::size_t promptsShown = 0;
    std::size_t promptsAnswered = 0;
};

SimPushService::SimPushService(Platform::Engine& engine, SimPushScript script)
    : engine_(engine), state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    state_->engine = &engine;
}

void SimPushService::Record(State& state, std::string name, std::string argument) {
    state.calls.push_back(Call{std::move(name), std::move(argument), state.engine->RealtimeSinceStartup()});
}

// Only stores the flag and does not attempt a registration; the new value counts the next time
// TryRegister runs.
void SimPushService::SetRequiresPrivacyConsent(bool required) {
    Record(*state_, "SetRequiresPrivacyConsent", BoolText(required));
    state_->requiresConsent = required;
}

void SimPushService::Initialize(const std::string& appId) {
    Record(*state_, "Initialize", appId);
    // A repeated call is still logged above, but it starts no second timer and keeps the existing
    // subscription.
    if (state_->initialized) return;
    state_->initialized = true;
    state_->subscription = Platform::PushSubscriptionState{};
    const auto delay = state_->script.idAfterSeconds;
    if (!delay) return;
    // A delay of zero or less registers inside this call, so handlers already added hear the
    // change before Initialize returns.
    if (*delay <= 0) {
        state_->registrationDue = true;
        TryRegister(*state_);
    } else {
        engine_.StartRoutine(nullptr, RegisterLater(state_, *delay));
    }
}

void SimPushService::SetShareLocation(bool share) { Record(*state_, "SetShareLocation", BoolText(share)); }

void SimPushService::SetLaunchURLsInApp(bool inApp) { Record(*state_, "SetLaunchURLsInApp", BoolText(inApp)); }

void SimPushService::SetPrivacyConsent(bool given) {
    Record(*state_, "SetPrivacyConsent", BoolText(given));
    state_->consentGiven = given;
    // Consent may arrive after the due time. With a delay of 2 s and consent given at 5 s, the
    // timer's attempt at 2 s is turned away and this one registers. Withdrawing consent later
    // leaves an assigned userId in place.
    TryRegister(*state_);
}

void SimPushService::AddNotificationWillShowHandler(NotificationWillShowHandler handler) {
    Record(*state_, "AddNotificationWillShowHandler", "");
    state_->willShowHandlers.push_back(std::move(handler));
}

void SimPushService::AddPushSubscriptionStateChangedHandler(PushSubscriptionChangedHandler handler) {
    Record(*state_, "AddPushSubscriptionStateChangedHandler", "");
    state_->changedHandlers.push_back(std::move(handler));
}

std::optional<Platform::PushSubscriptionState> SimPushService::CurrentPushSubscriptionState() const {
    Record(*state_, "CurrentPushSubscriptionState", "");
    return state_->subscription;
}

void SimPushService::PromptForPushNotificationsWithUserResponse(PermissionPromptCompletion completion) {
    Record(*state_, "PromptForPushNotificationsWithUserResponse", "");
    ++state_->promptsShown;
    if (state_->script.promptFails) {
        // The completion runs before this method returns. The prompt counts as shown but not as
        // answered.
        completion(Platform::MakeError("the permission prompt could not be shown"));
        return;
    }
    const auto delay = state_->script.promptAnswerSeconds;
    if (!delay) return;
    engine_.StartRoutine(nullptr, AnswerLater(state_, *delay, std::move(completion)));
}

std::optional<Platform::PushNotification> SimPushService::ReceiveInForeground(
    const Platform::PushNotification& notification) {
    std::optional<Platform::PushNotification> shown = notification;
    for (const auto& handler : state_->willShowHandlers) {
        // A handler that returns no value suppresses the notification, and the handlers after it
        // are not called. Otherwise each one receives what the previous one returned.
        if (!shown) break;
        shown = handler(*shown);
    }
    return shown;
}

// Safe to call at any moment: it returns without effect until initialization, due time and any
// required consent have all come together.
void SimPushService::TryRegister(State& state) {
    if (!state.initialized || !state.registrationDue || !state.subscription) return;
    if (state.requiresConsent && !state.consentGiven) return;
    // An id already assigned ends the attempt, so repeated consent calls do not announce the same
    // registration again.
    if (!state.subscription->userId.empty()) return;
    // Copied before the id is written, so handlers can compare the state without an id to the one
    // with it.
    const Platform::PushSubscriptionState previous = *state.subscription;
    state.subscription->userId = state.script.playerId;
    const Platform::PushSubscriptionState current = *state.subscription;
    // A handler may subscribe another one; only those present now hear this change.
    const auto handlers = state.changedHandlers;
    for (const auto& handler : handlers) handler(current, previous);
}

// The parameters are taken by value because the coroutine outlives the call that started it; a
// reference could dangle across the wait.
Platform::Routine SimPushService::RegisterLater(std::shared_ptr<State> state, double seconds) {
    co_await Platform::WaitForSecondsRealtime{seconds};
    state->registrationDue = true;
    TryRegister(*state);
}

Platform::Routine SimPushService::AnswerLater(std::shared_ptr<State> state, double seconds,
                                              PermissionPromptCompletion completion) {
    co_await Platform::WaitForSecondsRealtime{seconds};
    // Counted before the completion runs, so code called from it already sees this answer in
    // PromptsAnswered.
    ++state->promptsAnswered;
    completion(state->script.granted ? Platform::NotificationPermission::Granted
                                     : Platform::NotificationPermission::Denied);
}

// Refers to the live log, which grows with further calls; CallsNamed returns copies that stay as
// they were.
const std::vector<SimPushService::Call>& SimPushService::Calls() const { return state_->calls; }

std::vector<SimPushService::Call> SimPushService::CallsNamed(const std::string& name) const {
    std::vector<Call> named;
    for (const auto& call : state_->calls)
        if (call.name == name) named.push_back(call);
    return named;
}

bool SimPushService::Registered() const { return state_->subscription && !state_->subscription->userId.empty(); }

std::size_t SimPushService::PromptsShown() const { return state_->promptsShown; }

std::size_t SimPushService::PromptsAnswered() const { return state_->promptsAnswered; }

}  // namespace Orvane::Sim
