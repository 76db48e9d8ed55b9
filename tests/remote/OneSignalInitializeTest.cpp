/*
 * Runs the push start-up object against a simulated push service and checks which calls it makes,
 * which player id ends up stored and when the permission prompt appears. Most tests fill in
 * pushScript and the stored settings first, because StartFirstScene builds the service from the
 * script and the start-up code runs in the next frame. An id can then arrive through the start
 * itself, the subscription-change handler or a repeating poll, and the recorded calls, log lines
 * and settings tell these apart. The subscription observer tests load no scene and call the static
 * handler directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "remote/RemoteScene.h"

namespace Orvane::Testing {
namespace {

using Services::OneSignalInitialize;
using Services::OrvaneManager;

constexpr const char* kServiceId = "5b2f8c1e-9d47-4a3b-8e6f-0c1d2a3b4c5d";

class PushStartTest : public RemoteScene {
protected:
    // The default origin keeps remote configuration from applying anything, so these tests see
    // push behaviour only. Tests override the script before the scene starts.
    PushStartTest() {
        pushScript.playerId = kServiceId;
        configScript.origin = Platform::ConfigOrigin::Default;
    }

    std::string StoredId() const { return settings->GetString("playerID", ""); }
    std::string PermissionFlag() const { return settings->GetString("noti_permi_det", ""); }
    // Poll checks show up as reads of the subscription state, so an unchanged count over time
    // means the poll has ended. It needs push, which is null until StartFirstScene.
    std::size_t Reads() const { return push->CallsNamed("CurrentPushSubscriptionState").size(); }
    std::size_t CurrentIdLines() const {
        std::size_t lines = 0;
        for (const auto& message : LogMessages())
            if (message.rfind(OneSignalInitialize::CurrentIdMessage, 0) == 0) ++lines;
        return lines;
    }
};

TEST_F(PushStartTest, StartStepsRunInOrder) {
    pushScript.idAfterSeconds = std::nullopt;
    StartFirstScene();
    Frame();

    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& call : push->Calls()) calls.emplace_back(call.name, call.argument);
    // The whole list is compared, so an extra call fails as much as a misplaced one. Consent is
    // required before Initialize and given after it, and both handlers are in place before the
    // state is first read.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SetRequiresPrivacyConsent", "true"},
        {"Initialize", Services::Config().oneSignalAppId},
        {"SetShareLocation", "false"},
        {"SetLaunchURLsInApp", "false"},
        {"SetPrivacyConsent", "true"},
        {"AddNotificationWillShowHandler", ""},
        {"AddPushSubscriptionStateChangedHandler", ""},
        {"CurrentPushSubscriptionState", ""},
        {"PromptForPushNotificationsWithUserResponse", ""},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(PushStartTest, FreshInstallLearnsTheIdWhenTheServiceRegisters) {
    pushScript.idAfterSeconds = 2.0;
    StartFirstScene();
    // Stops 0.1 s before the registration at 2.0 s, when no id may be known yet.
    RunFor(1.9);
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "");

    // Now at 2.5 s, which leaves room for the registration and a poll check after it.
    RunFor(0.6);
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), kServiceId);
    EXPECT_EQ(StoredId(), kServiceId);
    EXPECT_EQ(Services::DataManager::OneSignalPlayerId(), kServiceId);
    // The diagnose event and the current-id line belong to an id already present at start, not to
    // one learned later.
    EXPECT_EQ(DiagnoseEvents(), 0u);
    EXPECT_EQ(CurrentIdLines(), 0u);

    // The poll has seen the id and ended.
    const auto reads = Reads();
    RunFor(5);
    EXPECT_EQ(Reads(), reads);
}

TEST_F(PushStartTest, AnIdKnownAtStartIsLoggedAndDiagnosedOnce) {
    pushScript.idAfterSeconds = 0.0;
    StartFirstScene();
    Frame();

    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), kServiceId);
    EXPECT_EQ(StoredId(), kServiceId);
    EXPECT_TRUE(log().Contains(std::string("Current OneSignal ID :") + kServiceId));
    EXPECT_EQ(CurrentIdLines(), 1u);
    // The extra seconds would expose an event sent again by a later check.
    RunFor(5);
    EXPECT_EQ(DiagnoseEvents(), 1u);
}

TEST_F(PushStartTest, SecondStartKeepsTheStoredIdAndSubscribesNothing) {
    // Both values must be stored before the scene starts: the id makes the change handler
    // unnecessary and the flag suppresses the prompt.
    EXPECT_TRUE(settings->SetString("playerID", "stored-0001").ok());
    EXPECT_TRUE(settings->SetString("noti_permi_det", "true").ok());
    pushScript.idAfterSeconds = 1.0;  // the service now reports another id
    StartFirstScene();
    RunFor(3);

    EXPECT_TRUE(push->CallsNamed("AddPushSubscriptionStateChangedHandler").empty());
    EXPECT_EQ(push->PromptsShown(), 0u);
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "stored-0001");
    EXPECT_EQ(StoredId(), "stored-0001");
    EXPECT_EQ(CurrentIdLines(), 0u);
    EXPECT_EQ(DiagnoseEvents(), 0u);

    // The poll ended at the first check that saw the service's id.
    const auto reads = Reads();
    RunFor(5);
    EXPECT_EQ(Reads(), reads);
}

TEST_F(PushStartTest, ThePollRunsOnRealTimeWhileTheGameIsStopped) {
    EXPECT_TRUE(settings->SetString("playerID", "stored-0001").ok());
    pushScript.idAfterSeconds = std::nullopt;
    StartFirstScene();
    Frame();
    // A poll waiting on scaled game time would add no reads from here on.
    engine->SetTimeScale(0);
    const auto reads = Reads();
    RunFor(5);
    // One read per 0.5 s, each wait rounded up to whole frames.
    EXPECT_GE(Reads() - reads, 9u);
    // Waits of exactly 0.5 s fit ten times into 5 s. With frames of 1/60 s, a wait of 31 frames
    // lasts about 0.517 s and fits nine times.
    EXPECT_LE(Reads() - reads, 10u);
}

TEST_F(PushStartTest, WithoutRegistrationTheIdStaysEmptyAndThePollGoesOn) {
    pushScript.idAfterSeconds = std::nullopt;
    StartFirstScene();
    RunFor(0.1);
    const auto reads = Reads();
    RunFor(2.1);  // the first scene, and the poll with it, lives until the main scene loads
    // Checks fall near 0.5, 1.0, 1.5 and 2.0 s. The window runs from 0.1 to 2.2 s, so it holds
    // those four and ends before the fifth.
    EXPECT_EQ(Reads() - reads, 4u);
    RunFor(30);
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "");
    // HasKey tells a key that was never written from one holding an empty string, which StoredId
    // cannot.
    EXPECT_FALSE(settings->HasKey("playerID"));
}

TEST_F(PushStartTest, AnIdUnfitForAFileNameOrIdentityIsNeverStored) {
    pushScript.idAfterSeconds = 0.0;
    // Path separators, a quote and a line break would each be harmful in a file name or a header.
    pushScript.playerId = "../../analytics\"\r\nX: 1";
    StartFirstScene();
    RunFor(3);

    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "");
    EXPECT_FALSE(settings->HasKey("playerID"));
    EXPECT_EQ(CurrentIdLines(), 0u);
    EXPECT_EQ(DiagnoseEvents(), 0u);
    std::size_t warnings = 0;
    for (const auto& entry : log().Entries())
        if (entry.message.find("Push player id ignored") != std::string::npos) ++warnings;
    // Three seconds span several poll periods, so a warning per check would give more than one.
    EXPECT_EQ(warnings, 1u);
}

TEST_F(PushStartTest, ForegroundNotificationsAreShownUnchanged) {
    StartFirstScene();
    Frame();
    const Platform::PushNotification notification{"n-1", "Lives refilled", "Come back and play"};
    EXPECT_EQ(push->ReceiveInForeground(notification), notification);
}

TEST_F(PushStartTest, WithoutAPushServiceNothingStarts) {
    StartFirstScene();
    // Must come after StartFirstScene, which sets this pointer, and before the first frame, which
    // runs the start-up code. The fixture still owns the simulated service, so its call list can
    // be read.
    Services::Context().push = nullptr;
    RunFor(3);
    EXPECT_TRUE(push->Calls().empty());
    EXPECT_TRUE(log().Contains("No push service"));
}

TEST(PlayerIdCheck, TakesOnlyIdsSafeAsFileNamesAndIdentities) {
    struct Case {
        std::string id;
        bool usable;
    };
    // Letters, digits, '-' and '_' pass, up to 64 characters. The id with an embedded NUL gives
    // its length, 6, because a plain literal would end at "nul" and contain letters only.
    const std::vector<Case> cases = {
        {"5b2f8c1e-9d47-4a3b-8e6f-0c1d2a3b4c5d", true},
        {"ABC_def-123", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"../../etc/passwd", false},
        {"a/b", false},
        {"id.dat", false},
        {"a b", false},
        {"quote\"", false},
        {"line\r\nX-Header: 1", false},
        {std::string("nul\0id", 6), false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OneSignalInitialize::IsUsablePlayerId(c.id), c.usable) << c.id;
}

// ---------------------------------------------------------------- the permission prompt

struct PromptCase {
    const char* name;
    // Empty means the setting is not written at all before the start.
    std::string flagBefore;
    // nullopt leaves the prompt open for the whole test.
    std::optional<double> answerSeconds;
    bool granted;
    bool fails;
    // Prompts shown by the first start-up object alone.
    std::size_t prompts;
    std::string flagAfter;
    bool askedAgain;  // by a second start-up object in the same run
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PermissionPromptTest : public PushStartTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PermissionPromptTest, AskedOnceUntilAnswered) {
    const PromptCase& c = GetParam();
    if (!c.flagBefore.empty()) {
        EXPECT_TRUE(settings->SetString("noti_permi_det", c.flagBefore).ok());
    }
    pushScript.promptAnswerSeconds = c.answerSeconds;
    pushScript.granted = c.granted;
    pushScript.promptFails = c.fails;
    StartFirstScene();
    RunFor(10);  // past the answer and past the main scene load

    EXPECT_EQ(push->PromptsShown(), c.prompts);
    // The flag records that the question was answered, not how: a denial stores "true" as well.
    EXPECT_EQ(PermissionFlag(), c.flagAfter);

    // Another start-up object in the same run asks only while the question is open and no
    // prompt is waiting for an answer.
    auto& again = engine->CreateGameObject("OneSignalAgain").AddComponent<OneSignalInitialize>();
    static_cast<void>(again);
    // The new component does its start-up work in the next frame, so the count is only meaningful
    // after it.
    Frame();
    // NeverAnswered stays at 1 because its prompt is still pending. PromptFails goes from 1 to 2,
    // since the failure left neither an answer nor a waiting prompt.
    EXPECT_EQ(push->PromptsShown(), c.prompts + (c.askedAgain ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionPromptTest,
                         ::testing::Values(PromptCase{"Granted", "", 3.0, true, false, 1, "true", false},
                                           PromptCase{"Denied", "", 3.0, false, false, 1, "true", false},
                                           PromptCase{"AnsweredAfterTheFirstSceneIsGone", "", 8.0, false, false, 1,
                                                      "true", false},
                                           PromptCase{"AlreadyAnswered", "true", 3.0, true, false, 0, "true", false},
                                           PromptCase{"NeverAnswered", "", std::nullopt, true, false, 1, "", false},
                                           PromptCase{"PromptFails", "", 3.0, true, true, 1, "", true}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the change handler

struct ObserverCase {
    const char* name;
    bool serviceRegistered;  // the service's own state holds "service-id"
    std::string currentId;   // the id the notification carries
    std::string storedBefore;
    std::string storedAfter;
};

void PrintTo(const ObserverCase& c, std::ostream* os) { *os << c.name; }

// Built on ServicesTest rather than RemoteScene, so no start-up object or poll can store an id
// behind the handler's back.
class SubscriptionObserverTest : public ServicesTest, public ::testing::WithParamInterface<ObserverCase> {};

TEST_P(SubscriptionObserverTest, StoresAnIdOnlyWhenNoneIsStored) {
    const ObserverCase& c = GetParam();
    Sim::SimPushScript script;
    script.playerId = "service-id";
    // Zero seconds makes the service hold its id at once; nullopt means it never gets one.
    script.idAfterSeconds = c.serviceRegistered ? std::optional<double>(0.0) : std::nullopt;
    Sim::SimPushService service(*engine, script);
    service.Initialize("app");
    Services::Context().push = &service;
    if (!c.storedBefore.empty()) OrvaneManager::SetOneSignalPlayerId(c.storedBefore);

    OneSignalInitialize::OneSignal_subscriptionObserver({c.currentId}, {""});

    // A stored id comes first, then the service's own id, then the one in the notification. With
    // "service-id" registered, "current-id" notified and nothing stored, the result is
    // "service-id".
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), c.storedAfter);
    // The service is a local object, so the context must drop its pointer before the test returns.
    // The checks above are EXPECTs, which do not return early and skip this.
    Services::Context().push = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubscriptionObserverTest,
    ::testing::Values(ObserverCase{"NothingKnown", false, "", "", ""},
                      ObserverCase{"IdFromTheNotification", false, "current-id", "", "current-id"},
                      ObserverCase{"NotificationNeverReplacesAStoredId", false, "current-id", "stored-id", "stored-id"},
                      ObserverCase{"ServiceIdWinsOverTheNotification", true, "current-id", "", "service-id"},
                      ObserverCase{"ServiceIdNeverReplacesAStoredId", true, "", "stored-id", "stored-id"}),
    [](const ::testing::TestParamInfo<ObserverCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Orvane::Testing
