// The snapshot manager facing a server that refuses its upload file as malformed (400) or fails
// to store it (500): a malformed file can never be accepted, so it is kept aside and the next
// snapshot starts a new file; a file the server could not store is kept and sent again, grown.
#include "pipeline/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

constexpr std::int32_t kLevelStarted = 58;

struct RefusalCase {
    long status;
    bool keptForResend;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << "status " << c.status; }

class PipelineFaultsTest : public ManagerFixture, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void Register(Analytics_Manager& manager) {
        manager.RegisterEvent(Event::Level_Started);
        Settle(manager);
    }
};

TEST_P(PipelineFaultsTest, RefusedUploadFileIsSentAgainOnlyWhenTheServerMayStillTakeIt) {
    const RefusalCase c = GetParam();
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, ControlFile(5, {kLevelStarted}));
    http.Answer(AnalyticsExchange::KeysIndices_URL, 200, KeysFile({Key(1, "GameMode", kLevelStarted, KeyValueTypes::String)}));
    http.Answer(AnalyticsExchange::PlayerData_URL, c.status);
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    auto& manager = CreateManager(0);
    manager.Initialize();
    Register(manager);
    ASSERT_EQ(http.Count("POST"), 1);
    const auto refused = http.calls.back().part.content;

    EXPECT_EQ(UploadFileExists(), c.keptForResend);
    EXPECT_EQ(std::filesystem::exists(DataPath("/analytics.dat.refused")), !c.keptForResend);
    if (!c.keptForResend) EXPECT_EQ(ReadFile(DataPath("/analytics.dat.refused")), refused);

    Register(manager);
    ASSERT_EQ(http.Count("POST"), 2);
    EXPECT_EQ(Decode(http.calls.back().part.content).snapshots.size(), c.keptForResend ? 2u : 1u);
    EXPECT_FALSE(UploadFileExists());
}

INSTANTIATE_TEST_SUITE_P(Statuses, PipelineFaultsTest,
                         ::testing::Values(RefusalCase{400, false}, RefusalCase{500, true}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

}  // namespace
}  // namespace Orvane::Testing
