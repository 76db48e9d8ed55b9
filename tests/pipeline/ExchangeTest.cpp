/*
 * Checks how the pipeline fetches, caches and replaces its control and keys files, and what
 * happens to the upload file when the server refuses or stays silent. Most tests queue answers by
 * URL on the fixture's HTTP double, start a manager, register an event, then read back the
 * recorded calls, the settings and the files on disk. CPV and KIV in the settings hold the
 * versions of the cached control and keys files, so they are checked together with the cached
 * bytes. Answers and cached files have to be in place before the manager starts. The last test
 * swaps in the curl client and a loopback server, because it needs real timeouts.
 */
#include <gtest/gtest.h>

#include "HttpLoopbackServer.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/http/CurlHttpClient.h"
#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::KeysIndices_File;

// The event id of Event::Level_Started, as it stands in the control and keys files built here.
constexpr std::int32_t kLevelStarted = 58;

class ExchangeTest : public ManagerFixture {
protected:
    // Only builds the two valid file bodies. Nothing is served yet, so each test decides which
    // answers the manager gets.
    ExchangeTest()
        : control(ControlFile(5, {kLevelStarted})),
          keys(KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")})) {}

    // The event is registered without waiting for Initialize to finish, so it also covers a
    // registration that arrives during start-up. Results may be checked only after Settle.
    void StartAndRegister(Analytics_Manager& manager) {
        manager.Initialize();
        manager.RegisterEvent(Event::Level_Started);
        Settle(manager);
    }
    std::vector<std::uint8_t> Cached(const char* name) const { return ReadBytes(DataPath(name)); }

    std::vector<std::uint8_t> control;
    std::vector<std::uint8_t> keys;
};

TEST_F(ExchangeTest, FirstStartDownloadsAndCachesBothFilesAndTheNextStartMakesNoRequest) {
    Serve(control, keys);
    auto& first = CreateManager();
    StartAndRegister(first);

    EXPECT_EQ(http.CountUrl(AnalyticsExchange::ControlParameter_URL), 1);
    EXPECT_EQ(http.CountUrl(AnalyticsExchange::KeysIndices_URL), 1);
    // The paths the server is asked for and the names of the cached copies are fixed.
    const std::string& base = Services::Config().analyticsServerBaseUrl;
    // Asserted rather than expected, because the next lines index both calls. The order matters
    // too: the control file is requested before the keys file.
    ASSERT_EQ(http.calls.size(), 2u);
    EXPECT_EQ(http.calls[0].url, base + "/file/advanced_analytics/velto_run/ControlParameters.dat");
    EXPECT_EQ(http.calls[1].url, base + "/file/advanced_analytics/velto_run/KeysIndices.dat");
    // The default of -1 tells a stored version 0 from a setting that was never written.
    EXPECT_EQ(settings->GetInt("CPV", -1), 0);
    EXPECT_EQ(settings->GetInt("KIV", -1), 0);
    EXPECT_EQ(Cached("/controlParameters.dat"), control);
    EXPECT_EQ(Cached("/keysIndices.dat"), keys);

    auto& second = Relaunch(first);
    StartAndRegister(second);

    // Still the two downloads of the first start: the relaunch used the cached copies, and neither
    // start uploaded, which is why both snapshots are still in the file.
    EXPECT_EQ(http.calls.size(), 2u);
    EXPECT_EQ(UploadFile().snapshots.size(), 2u);
}

TEST_F(ExchangeTest, RaisingAVersionDownloadsThatFileAgain) {
    Serve(control, keys);
    auto& first = CreateManager();
    StartAndRegister(first);

    auto& second = Relaunch(first);
    second.KeysIndicesFile_Version = 3;
    StartAndRegister(second);

    EXPECT_EQ(http.CountUrl(AnalyticsExchange::ControlParameter_URL), 1);
    EXPECT_EQ(http.CountUrl(AnalyticsExchange::KeysIndices_URL), 2);
    EXPECT_EQ(settings->GetInt("KIV"), 3);
    EXPECT_EQ(settings->GetInt("CPV"), 0);

    auto& third = Relaunch(second);
    // Asks for the same keys version that KIV now holds, so the keys count stays at 2 while
    // raising the control version from 0 to 1 takes the control count from 1 to 2.
    third.KeysIndicesFile_Version = 3;
    third.ControlParametersFile_Version = 1;
    StartAndRegister(third);

    EXPECT_EQ(http.CountUrl(AnalyticsExchange::ControlParameter_URL), 2);
    EXPECT_EQ(http.CountUrl(AnalyticsExchange::KeysIndices_URL), 2);
    EXPECT_EQ(settings->GetInt("CPV"), 1);
}

// Answers that are not a control or keys file: each must switch the pipeline off and leave the
// cached copy and its version as they were.
struct RejectedAnswer {
    const char* name;
    // 0 stands for no response at all, as the NoResponse row shows.
    long status;
    bool validBody;            // the body would parse: only the status rejects it
    const char* keysLogStart;  // how a keys file rejected this way is reported
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const RejectedAnswer& row, std::ostream* out) { *out << row.name; }

// Shared by the control and the keys suite, so a new row adds a test to both. The log text is
// compared in the keys suite only.
const auto kRejectedAnswers =
    ::testing::Values(RejectedAnswer{"ErrorStatusWithAValidBody", 404, true, "Loading Keys Failure::status 404 :: "},
                      RejectedAnswer{"ErrorPage", 404, false, "Loading Keys Failure::status 404 :: "},
                      RejectedAnswer{"BadChecksum", 200, false, "Keys File Checksum Failure"},
                      RejectedAnswer{"NoResponse", 0, false, "Loading Keys Failure::no response :: "});

// Changes just the last byte, so the length stays right and the checksum has to catch it. The cast
// wraps 255 to 0, so the byte differs whatever it was. Works on a copy, leaving the caller's file
// intact; the file must not be empty.
std::vector<std::uint8_t> Damaged(std::vector<std::uint8_t> file) {
    file.back() = static_cast<std::uint8_t>(file.back() + 1);
    return file;
}

class ExchangeRejectedControlTest : public ExchangeTest, public ::testing::WithParamInterface<RejectedAnswer> {};

TEST_P(ExchangeRejectedControlTest, SwitchesOffAndKeepsTheCachedCopy) {
    const RejectedAnswer& row = GetParam();
    // Built with 4 where the served file has 5, so an overwritten cache would show up in the byte
    // comparison.
    const std::vector<std::uint8_t> oldCopy = ControlFile(4, {kLevelStarted});
    WriteBytes(DataPath(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME), oldCopy);
    // Version 1 on disk against the wanted 2 forces a download although a valid copy is cached.
    EXPECT_TRUE(settings->SetInt("CPV", 1).ok());
    http.Answer(AnalyticsExchange::ControlParameter_URL, row.status, row.validBody ? control : Damaged(control));
    auto& manager = CreateManager();
    manager.ControlParametersFile_Version = 2;

    StartAndRegister(manager);

    EXPECT_FALSE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_FALSE(manager.IsInitialized);
    // The one call is the control request; after its rejection the keys file is not asked for.
    EXPECT_EQ(http.calls.size(), 1u);
    EXPECT_EQ(settings->GetInt("CPV"), 1);
    EXPECT_EQ(Cached(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME), oldCopy);
    EXPECT_FALSE(UploadFileExists());
    EXPECT_TRUE(log().Entries().empty());  // a rejected control file is not reported
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRejectedControlTest, kRejectedAnswers,
                         [](const auto& info) { return std::string(info.param.name); });

class ExchangeRejectedKeysTest : public ExchangeTest, public ::testing::WithParamInterface<RejectedAnswer> {};

TEST_P(ExchangeRejectedKeysTest, SwitchesOffReleasesTheBusyFlagAndLogsTheFault) {
    const RejectedAnswer& row = GetParam();
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, control);
    http.Answer(AnalyticsExchange::KeysIndices_URL, row.status, row.validBody ? keys : Damaged(keys));
    auto& manager = CreateManager();

    manager.Initialize();
    // The second waits for the busy flag while the first loads the keys; once the load has
    // failed it must not ask the server again.
    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    EXPECT_FALSE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    EXPECT_EQ(http.CountUrl(AnalyticsExchange::KeysIndices_URL), 1);
    // Neither the version nor the file may be left behind, or a later start could take the keys
    // for cached.
    EXPECT_FALSE(settings->HasKey("KIV"));
    EXPECT_FALSE(std::filesystem::exists(DataPath(AnalyticsExchange::KEYS_INDICES_FILE_NAME)));
    EXPECT_FALSE(KeysIndices_File::IsKeysLoaded);
    // Exactly one entry for two registrations: the one that was waiting gives up without reporting
    // the fault again.
    ASSERT_EQ(log().Entries().size(), 1u);
    EXPECT_EQ(log().Entries()[0].level, Platform::LogLevel::Error);
    EXPECT_TRUE(log().Entries()[0].message.starts_with(row.keysLogStart)) << log().Entries()[0].message;
    EXPECT_FALSE(UploadFileExists());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRejectedKeysTest, kRejectedAnswers,
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, CorruptCachedControlFileIsFetchedAgain) {
    WriteBytes(DataPath(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME), Damaged(control));
    // The stored version matches the one the manager wants, so only the damaged content can cause
    // the new download. The second GET is the keys file, which was never cached.
    EXPECT_TRUE(settings->SetInt("CPV", 0).ok());
    Serve(control, keys);
    auto& manager = CreateManager();
    StartAndRegister(manager);

    EXPECT_TRUE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_EQ(http.Count("GET"), 2);
    EXPECT_EQ(Cached(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME), control);
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);
}

TEST_F(ExchangeTest, CorruptCachedControlFileWithTheServerDownSwitchesOff) {
    WriteBytes(DataPath(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME), Damaged(control));
    EXPECT_TRUE(settings->SetInt("CPV", 0).ok());
    http.Answer(AnalyticsExchange::ControlParameter_URL, 503);
    auto& manager = CreateManager();
    StartAndRegister(manager);

    EXPECT_FALSE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    // One attempt at the control file and no retry; the damaged copy is not used as a fallback.
    EXPECT_EQ(http.Count("GET"), 1);
}

TEST_F(ExchangeTest, RefusedUploadKeepsTheFileAndTheNextUploadSendsItGrown) {
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, control);
    http.Answer(AnalyticsExchange::KeysIndices_URL, 200, keys);
    // Answers for one URL are used in the order queued: the first upload gets 500, the second 200.
    http.Answer(AnalyticsExchange::PlayerData_URL, 500);
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    auto& manager = CreateManager(0);
    StartAndRegister(manager);

    ASSERT_EQ(http.Count("POST"), 1);
    // Refers into http.calls, so use it only before the next registration records another call.
    const auto& first = http.calls.back();
    EXPECT_EQ(first.url, Services::Config().analyticsServerBaseUrl +
                             "/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run");
    EXPECT_EQ(first.part.fileName, kPlayerId);
    EXPECT_EQ(first.part.contentType, "application/octet-stream");
    // The upload is the file byte for byte, and the refusal left the copy on disk unchanged.
    EXPECT_EQ(first.part.content, ReadBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME)));
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);

    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    ASSERT_EQ(http.Count("POST"), 2);
    // The second upload carries the refused snapshot and the new one, and only its acceptance
    // deletes the file.
    EXPECT_EQ(Decode(http.calls.back().part.content).snapshots.size(), 2u);
    EXPECT_FALSE(UploadFileExists());
}

TEST_F(ExchangeTest, UploadWithoutAPlayerIdIsNamedFileDat) {
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, control);
    http.Answer(AnalyticsExchange::KeysIndices_URL, 200, keys);
    http.Answer(AnalyticsExchange::PlayerData_URL, 500);
    auto& manager = CreateManager(0);
    StartAndRegister(manager);  // begins the file while the id is known
    // Cleared after the file was begun, which shows that the part's name comes from the id at the
    // time of sending.
    Services::DataManager::SetOneSignalPlayerId("");

    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    ASSERT_EQ(http.Count("POST"), 2);
    EXPECT_EQ(http.calls.back().part.fileName, "file.dat");
}

// A server that takes the request and never answers: every request times out, the busy flag
// is released, and the registrations after it go on.
TEST_F(ExchangeTest, SilentServerTimesOutAndThePipelineGoesOn) {
    // Built from iterators so that zero bytes in the binary files are kept.
    const std::string controlText(control.begin(), control.end());
    const std::string keysText(keys.begin(), keys.end());
    HttpLoopbackServer server([&](const std::string& request) {
        if (request.find(AnalyticsExchange::ControlParameter_URL) != std::string::npos)
            return HttpLoopbackServer::Reply{200, controlText};
        if (request.find(AnalyticsExchange::KeysIndices_URL) != std::string::npos)
            return HttpLoopbackServer::Reply{200, keysText};
        // Both downloads are answered above; whatever else arrives, here the uploads, gets no
        // reply.
        return HttpLoopbackServer::Reply{200, "", true};
    });
    Services::Config().analyticsServerBaseUrl = server.Url("");
    Services::Config().httpTimeoutSeconds = 0.3;
    Platform::CurlHttpClient client(*engine, Services::Config().httpTimeoutSeconds);
    // The client has to be installed in the context before the manager is created, so that its
    // requests go to the loopback server.
    auto context = Services::Context();
    context.http = &client;
    Services::InstallContext(context);
    auto& manager = CreateManager(0);

    StartAndRegister(manager);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    EXPECT_FALSE(manager.IsUploadingData());
    // A timed-out upload counts as not accepted, so the snapshot stays in the file and the next
    // one joins it.
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);

    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    EXPECT_EQ(UploadFile().snapshots.size(), 2u);
    EXPECT_TRUE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    // Two downloads and one upload attempt per registration.
    EXPECT_EQ(server.Requests().size(), 4u);
}

}  // namespace
}  // namespace Orvane::Testing
