/*
 * Drives the simulated push and remote-configuration services on the fixture's engine and checks
 * when they answer. Each test fills a script with delays and ids, builds the service from it and
 * starts it, then either looks at the state at once or moves time on with RunFor. Handlers write
 * into locals of the test, which the expectations read afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/sdk/SimPushService.h"
#include "sim/sdk/SimRemoteConfig.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Platform::PushSubscriptionState;

class SimServicesTest : public ServicesTest {};

TEST_F(SimServicesTest, RegistrationWaitsForConsentWhenConsentIsRequired) {
    Sim::SimPushScript script;
    script.idAfterSeconds = 0.0;
    script.playerId = "id-1";
    Sim::SimPushService push(*engine, script);
    std::vector<std::pair<std::string, std::string>> changes;
    push.AddPushSubscriptionStateChangedHandler(
        [&](const PushSubscriptionState& current, const PushSubscriptionState& previous) {
            changes.emplace_back(current.userId, previous.userId);
        });

    EXPECT_EQ(push.CurrentPushSubscriptionState(), std::nullopt);
    push.SetRequiresPrivacyConsent(true);
    push.Initialize("app");
    // Initialize makes the state exist, but its user id stays empty while consent is withheld,
    // even with a delay of 0.
    ASSERT_TRUE(push.CurrentPushSubscriptionState().has_value());
    EXPECT_EQ(push.CurrentPushSubscriptionState()->userId, "");

    push.SetPrivacyConsent(true);
    EXPECT_EQ(push.CurrentPushSubscriptionState()->userId, "id-1");
    // Exactly one change, from the empty id to "id-1", so Initialize without consent reported
    // none.
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, std::string>>{{"id-1", ""}}));
}

TEST_F(SimServicesTest, RegistrationComesAfterItsDelayOfRealTime) {
    Sim::SimPushScript script;
    script.idAfterSeconds = 2.0;
    Sim::SimPushService push(*engine, script);
    push.Initialize("app");
    // With scaled time stopped, only real time can bring the registration: 1.9 s is short of the 2
    // s delay, 1.9 + 0.2 = 2.1 s is past it.
    engine->SetTimeScale(0);
    RunFor(1.9);
    EXPECT_FALSE(push.Registered());
    RunFor(0.2);
    EXPECT_TRUE(push.Registered());
}

TEST_F(SimServicesTest, AnswersOutliveTheServiceObject) {
    Sim::SimRemoteConfigScript script;
    script.latencySeconds = 1;
    int answers = 0;
    {
        // The inner scope destroys the service with its answer still pending; the counter sits
        // outside it because the handler writes to it later.
        Sim::SimRemoteConfig config(*engine, script);
        config.AddFetchCompletedHandler([&](const Platform::ConfigResponse&) { ++answers; });
        config.FetchConfigs({}, {});
    }
    RunFor(2);  // the pending answer still runs safely
    EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace Orvane::Testing
