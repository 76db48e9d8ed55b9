/*
 * Plays out the life of an app-open ad from a script: start-up, loads and the show of a loaded ad,
 * with notifications delivered later through a scheduler. Calls and notifications are logged in a
 * State that the SDK owns and its ads reach through a weak pointer, so an ad that outlives the SDK
 * can still be held but no longer shows anything. A load settles its outcome at the call and hands
 * over the ad after the load time; the holder then subscribes its handlers and calls Show, which
 * queues the notifications.
 */
#include "sim/sdk/SimAppOpenAdSdk.h"

#include <stdexcept>

namespace Orvane::Sim {

// Shared with the ads handed out, which may outlive the SDK (the app-open manager keeps its
// ad for the whole process).
struct SimAppOpenAdSdk::State {
    State(Platform::Engine& engine, SimAppOpenScript s, std::uint64_t seed)
        : script(s), random(seed), scheduler(engine, s.callbacksFromOtherThread) {}

    // Read as calls are made, so a change through Script() shapes later calls.
    // callbacksFromOtherThread is the exception: the scheduler was given it at construction.
    SimAppOpenScript script;
    std::mt19937_64 random;
    SimSdkScheduler scheduler;
    std::vector<SimSdkCall> calls;
    std::vector<std::string> notifications;
    std::deque<bool> loadResults;
    int loadedAds = 0;

    void Record(std::string name, std::string detail = "") {
        calls.push_back({scheduler.Now(), std::move(name), std::move(detail)});
    }
};

namespace {

class SimAppOpenAd : public Platform::AppOpenAd {
public:
    SimAppOpenAd(std::weak_ptr<SimAppOpenAdSdk::State> state, int number) : state_(std::move(state)), number_(number) {}

    void OnAdDidDismissFullScreenContent(std::function<void()> handler) override {
        Subscribe("dismissed", dismissed_, std::move(handler));
    }
    void OnAdFailedToPresentFullScreenContent(std::function<void(const Platform::AdError&)> handler) override {
        Subscribe("failed to present", failed_, std::move(handler));
    }
    void OnAdDidPresentFullScreenContent(std::function<void()> handler) override {
        Subscribe("presented", presented_, std::move(handler));
    }
    void OnAdDidRecordImpression(std::function<void()> handler) override {
        Subscribe("impression", impression_, std::move(handler));
    }
    void OnPaidEvent(std::function<void(const Platform::AdValue&)> handler) override {
        Subscribe("paid", paid_, std::move(handler));
    }

    void Show() override {
        auto state = state_.lock();
        // The scheduler went with the state, so nothing could be delivered; the call is neither
        // logged nor answered.
        if (!state) return;
        state->Record("Show", "ad " + std::to_string(number_));
        auto& s = *state;
        if (!s.script.presents) {
            Deliver(s, 0, "failed to present", [this] {
                for (auto& h : failed_) h(Platform::AdError{3, "ad failed to present"});
            });
            return;
        }
        // The handler list is walked at delivery, not here, so a handler subscribed between Show
        // and the notification is still called.
        Deliver(s, 0, "presented", [this] {
            for (auto& h : presented_) h();
        });
        Deliver(s, 0, "impression", [this] {
            for (auto& h : impression_) h();
        });
        Deliver(s, 0, "paid", [this] {
            for (auto& h : paid_) h(Platform::AdValue{1500, "USD"});
        });
        // The delay counts from Show: with the default script the dismissal is due 4 seconds after
        // it, while the three notifications above are queued with no delay.
        Deliver(s, s.script.adSeconds, "dismissed", [this] {
            for (auto& h : dismissed_) h();
        });
    }

private:
    template <typename Handler>
    void Subscribe(const std::string& event, std::vector<Handler>& handlers, Handler handler) {
        // Logged under the one name "Subscribe" with the event as its detail, so
        // CountOf("Subscribe") counts the subscriptions to all events together.
        if (auto state = state_.lock()) state->Record("Subscribe", event);
        handlers.push_back(std::move(handler));
    }

    // The ad stays alive until its notifications are delivered.
    void Deliver(SimAppOpenAdSdk::State& s, double seconds, const std::string& name, std::function<void()> fire) {
        // fire holds a bare pointer to this ad, so the closure carries an owning one beside it;
        // without that, a caller dropping its ad right after Show would leave fire pointing at
        // freed memory.
        auto keep = keepAlive_.lock();
        s.scheduler.After(seconds, [state = state_, name, fire = std::move(fire), keep] {
            // Logged before the handlers run, so a handler that looks at Notifications() already
            // finds its own event there.
            if (auto alive = state.lock()) alive->notifications.push_back(name);
            fire();
        });
    }

public:
    // Weak because an owning pointer to itself would keep the ad from ever being freed. It must be
    // set before Show, as LoadAppOpenAd does right after creating the ad.
    std::weak_ptr<SimAppOpenAd> keepAlive_;

private:
    std::weak_ptr<SimAppOpenAdSdk::State> state_;
    int number_;
    std::vector<std::function<void()>> dismissed_;
    std::vector<std::function<void(const Platform::AdError&)>> failed_;
    std::vector<std::function<void()>> presented_;
    std::vector<std::function<void()>> impression_;
    std::vector<std::function<void(const Platform::AdValue&)>> paid_;
};

}  // namespace

SimAppOpenAdSdk::SimAppOpenAdSdk(Platform::Engine& engine, SimAppOpenScript script, std::uint64_t seed)
    : state_(std::make_shared<State>(engine, script, seed)) {}

SimAppOpenAdSdk::~SimAppOpenAdSdk() = default;

const std::vector<SimSdkCall>& SimAppOpenAdSdk::Calls() const { return state_->calls; }

int SimAppOpenAdSdk::CountOf(const std::string& name) const {
    int count = 0;
    for (auto& call : state_->calls)
        if (call.name == name) ++count;
    return count;
}

const std::vector<std::string>& SimAppOpenAdSdk::Notifications() const { return state_->notifications; }

SimAppOpenScript& SimAppOpenAdSdk::Script() { return state_->script; }

void SimAppOpenAdSdk::QueueLoadResults(std::initializer_list<bool> results) {
    state_->loadResults.insert(state_->loadResults.end(), results.begin(), results.end());
}

Platform::Status SimAppOpenAdSdk::Initialize(std::function<void()> onComplete) {
    auto& s = *state_;
    s.Record("Initialize");
    // The call is already logged when start-up throws or fails, and a throw wins if both are
    // scripted.
    if (s.script.initThrows) throw std::runtime_error("app-open SDK could not start");
    if (s.script.initFails) return Platform::MakeError("app-open SDK could not start");
    // With initCompletes off, the answer is still Ok but onComplete is never called, which plays a
    // start-up that hangs.
    if (s.script.initCompletes) {
        s.scheduler.After(s.script.initSeconds, [state = std::weak_ptr<State>(state_), onComplete] {
            if (auto alive = state.lock()) alive->notifications.push_back("initialized");
            if (onComplete) onComplete();
        });
    }
    return Platform::Ok();
}

void SimAppOpenAdSdk::LoadAppOpenAd(const std::string& adUnitId, Platform::ScreenOrientation orientation,
                                    const Platform::AdRequest& /*request*/, LoadCompletion completion) {
    auto& s = *state_;
    s.Record("LoadAppOpenAd",
             adUnitId + (orientation == Platform::ScreenOrientation::Portrait ? " portrait" : " landscape"));
    bool succeeds = !s.script.loadFails;
    // One queued result is used up per load. After QueueLoadResults({false, true}) the first load
    // fails, the second yields ad 1, since failures take no number, and the third goes by
    // loadFails again.
    if (!s.loadResults.empty()) {
        succeeds = s.loadResults.front();
        s.loadResults.pop_front();
    }
    std::shared_ptr<SimAppOpenAd> ad;
    if (succeeds) {
        ad = std::make_shared<SimAppOpenAd>(state_, ++s.loadedAds);
        ad->keepAlive_ = ad;
    }
    s.scheduler.After(s.script.loadSeconds, [state = std::weak_ptr<State>(state_), ad, completion] {
        auto alive = state.lock();
        if (alive) alive->notifications.push_back(ad ? "loaded" : "load failed");
        if (!completion) return;
        if (ad) {
            completion(ad, nullptr);
        } else {
            // The error lives on this stack frame, so the completion must copy what it wants to
            // keep.
            Platform::AdError error{3, "no fill"};
            completion(nullptr, &error);
        }
    });
}

}  // namespace Orvane::Sim
