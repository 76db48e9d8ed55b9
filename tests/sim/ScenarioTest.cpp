/*
 * Checks how a scenario is read from JSON text, written back and asked about moments of the
 * session. Parse and Load hand back either a scenario or an error, so the tests assert which of
 * the two they got before they read the value or the message. Round trips are compared through
 * ToJson, and single fields are checked where equal text would not prove enough. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "sim/host/Scenario.h"

namespace Orvane::Sim {
namespace {

using Platform::NetworkReachability;

TEST(ScenarioTest, EmptyObjectIsTheDefaultSession) {
    auto parsed = Scenario::Parse("{}");
    ASSERT_TRUE(parsed.ok()) << parsed.error().Describe();
    EXPECT_EQ(parsed->ToJson(), Scenario::Default().ToJson());
}

TEST(ScenarioTest, WrittenJsonReadsBackTheSame) {
    auto parsed = Scenario::Parse(R"({"seed": 99, "minutes": 5, "levels": 3,
        "network": [{"at": 0, "reachability": "none"}, {"at": 0.5, "reachability": "carrier"}],
        "remoteConfig": {"origin": "cached", "values": {"AL": true, "SBP": 60}},
        "push": {"idAfterSeconds": null, "promptAnswerSeconds": 1, "granted": false},
        "server": {"outages": [{"from": 10, "to": 20}], "answerSeconds": 2.5}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().Describe();
    auto again = Scenario::Parse(parsed->ToJson());
    ASSERT_TRUE(again.ok()) << again.error().Describe();
    // Equal texts alone would not reveal a key that the first Parse dropped, as it would be absent
    // from both; the checks below therefore compare fields with the input.
    EXPECT_EQ(again->ToJson(), parsed->ToJson());
    EXPECT_EQ(again->seed, 99u);
    EXPECT_EQ(again->serverAnswerSeconds, 2.5);
    // The origin is text in the JSON but a number in memory: "cached" is held as 1.
    EXPECT_EQ(again->remoteConfig.origin, 1);
    // A JSON null becomes an empty optional and has to stay one through writing and reading.
    EXPECT_FALSE(again->push.idAfterSeconds.has_value());
    // The whole number 60 is held as a double; std::get would throw if the variant held another
    // type.
    EXPECT_EQ(std::get<double>(again->remoteConfig.values.at("SBP")), 60.0);
    EXPECT_TRUE(std::get<bool>(again->remoteConfig.values.at("AL")));
}

TEST(ScenarioTest, NetworkAndOutagesFollowTheClock) {
    auto parsed = Scenario::Parse(R"({"network": [{"at": 0, "reachability": "none"},
        {"at": 0.5, "reachability": "carrier"}], "server": {"outages": [{"from": 10, "to": 20}]}})");
    ASSERT_TRUE(parsed.ok());
    // The latest change at or before the asked time counts: 0.2 still falls under the entry at 0,
    // while 0.5 already takes the entry that starts there.
    EXPECT_EQ(parsed->ReachabilityAt(0.2), NetworkReachability::NotReachable);
    EXPECT_EQ(parsed->ReachabilityAt(0.5), NetworkReachability::ReachableViaCarrierDataNetwork);
    // An outage includes its start and excludes its end, so 10 is down and 20 is up again.
    EXPECT_FALSE(parsed->ServerDownAt(9.9));
    EXPECT_TRUE(parsed->ServerDownAt(10));
    EXPECT_FALSE(parsed->ServerDownAt(20));
}

TEST(ScenarioTest, BadInputIsRefusedWithItsReason) {
    struct Case {
        const char* json;
        // Only a part of the message, so the wording around it can change without breaking the
        // case.
        const char* reason;
    };
    const Case cases[] = {
        {"[1", "not valid JSON"},
        {"[]", "scenario must be an object"},
        {R"({"sead": 1})", "unknown key 'sead' in scenario"},
        {R"({"player": {"winChance": 1.5}})", "player.winChance must be between 0 and 1"},
        {R"({"player": {"minLevelSeconds": 50, "maxLevelSeconds": 40}})", "maxLevelSeconds must not be below"},
        {R"({"network": [{"at": 5}, {"at": 1}]})", "in time order"},
        {R"({"network": [{"at": 0, "reachability": "5g"}]})", "\"none\", \"carrier\" or \"wifi\""},
        {R"({"remoteConfig": {"origin": 2}})", "remoteConfig.origin must be a string"},
        {R"({"remoteConfig": {"values": {"AL": "yes"}}})", "remoteConfig.values.AL must be true, false or a number"},
        {R"({"levels": 2.5})", "levels must be an integer"},
        {R"({"server": {"outages": [{"from": 5, "to": 1}]}})", "must not be before"},
        {R"({"server": {"answerSeconds": -1}})", "server.answerSeconds must be between 0 and 3600"},
        {R"({"mediation": {"fill": 1}})", "unknown key 'fill' in mediation"},
    };
    for (const auto& c : cases) {
        auto parsed = Scenario::Parse(c.json);
        // Stops at the first accepted input, because the error read next exists only for a refused
        // one.
        ASSERT_FALSE(parsed.ok()) << c.json;
        EXPECT_NE(parsed.error().message.find(c.reason), std::string::npos) << parsed.error().message;
    }
}

TEST(ScenarioTest, MissingFileIsAnError) {
    auto loaded = Scenario::Load("/nonexistent/scenario.json");
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().message.find("cannot read scenario file"), std::string::npos);
}

}  // namespace
}  // namespace Orvane::Sim
