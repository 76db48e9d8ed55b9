// The server program as an operator runs it: flags and their one-line errors, the DES key and
// iv from the build or the command line (never logged), graceful stop on SIGINT and SIGTERM,
// and a second start on the same data folder keeping what was stored.
#include <fstream>
#include <functional>
#include <thread>

#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

// The second upload repeats numbers 1 to 3 and adds number 4, so "1 new of 4" shows that the
// restarted server still recognises the old records, not just their count. The two stops cover
// both signals, each with exit code 0.
TEST_P(EachStoreTest, SecondStartKeepsWhatWasStored) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    EXPECT_EQ(StopServer(SIGTERM), 0);

    StartServer();
    EXPECT_EQ(StoredTotal(), 3);
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 4)))->body, "stored 1 new of 4 snapshots\n");
    EXPECT_EQ(StopServer(SIGINT), 0);
}

TEST_F(ServerTest, DatabaseFilesSwappedInTheDataFolderAreRefused) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    ASSERT_EQ(StopServer(SIGTERM), 0);
    const auto first = dataDir / "snapshots-0.sqlite";
    const auto second = dataDir / "snapshots-1.sqlite";
    std::filesystem::rename(first, folder.path() / "swap");
    std::filesystem::rename(second, first);
    std::filesystem::rename(folder.path() / "swap", second);

    auto result = RunProgram(OrvaneServerBinary(), {"--data", dataDir.string(), "--control", controlFile.string(),
                                                    "--keys", keysFile.string(), "--listen", "127.0.0.1:0"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("expected part 0 of 8"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// A second server on a data folder in use is refused at once; the first keeps serving. It asks
// for the first one's port too, so a second server that got past the folder fails on the port.
TEST_F(ServerTest, SecondServerOnTheSameDataFolderIsRefused) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    auto second = RunProgram(OrvaneServerBinary(),
                             {"--data", dataDir.string(), "--control", controlFile.string(), "--keys",
                              keysFile.string(), "--listen", "127.0.0.1:" + std::to_string(server->port())});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("the data folder " + dataDir.string() +
                              " is in use by another orvane-server; one server per data folder"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
    EXPECT_EQ(StoredTotal(), 3);
    EXPECT_EQ(StopServer(SIGTERM), 0);
}

// Four devices `post` files of 5 new snapshots each, one new player per file, until `end`
// (called once 20 uploads are answered 200) has ended the server; the uploads answered 200.
int AcceptedUntilTheServerEnds(const std::function<httplib::Result(const Bytes&)>& post,
                               const std::function<void()>& end) {
    // Both values are shared between the device threads and this one, hence atomic.
    std::atomic<int> accepted{0};
    std::atomic<bool> sending{true};
    std::vector<std::thread> devices;
    for (int d = 0; d < 4; ++d) {
        devices.emplace_back([&, d] {
            for (int n = 0; sending; ++n) {
                // Each device has its own range of player numbers, for example 200007 for device 2
                // and file 7, so no two files share a player below 100000 files per device. Every
                // file therefore adds exactly 5 rows, which lets the callers compare the stored
                // total with the count of answers.
                auto res = post(Encrypt(PlainUpload(PlayerId(d * 100000 + n), 1, 5)));
                if (!res) return;  // the server has ended
                if (res->status == 200) ++accepted;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline keeps a server that accepts nothing from hanging the test.
    while (accepted < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This must not leave the function early: destroying threads that have not been joined would
    // terminate the whole test program.
    EXPECT_GE(accepted, 20);
    // The devices are still sending when the server is ended, so the stop meets uploads in
    // progress. Clearing the flag first would let them finish and leave nothing to test.
    end();
    sending = false;
    // The threads use this function's locals by reference, so they must finish before it returns;
    // only then is the count final.
    for (auto& device : devices) device.join();
    return accepted;
}

TEST_P(EachStoreTest, EveryUploadAnsweredBeforeAStopIsStored) {
    StartServer();
    const int accepted = AcceptedUntilTheServerEnds([&](const Bytes& file) { return PostUpload(file); },
                                                    [&] { EXPECT_EQ(StopServer(SIGTERM), 0); });
    StartServer();
    // Equality also rules out the opposite case: after a graceful stop, no upload may be stored
    // whose device got no 200.
    EXPECT_EQ(StoredTotal(), accepted * 5);
}

// Killed outright, the server answers nothing more; whatever it answered 200 was committed and
// synced first. Uploads in flight may be stored without their answer (their devices send them
// again and store nothing new), at most one per device.
TEST_F(ServerTest, EveryUploadAnsweredBeforeAKillIsStored) {
    StartServer();
    const int accepted =
        AcceptedUntilTheServerEnds([&](const Bytes& file) { return PostUpload(file); }, [&] { StopServer(SIGKILL); });
    StartServer();
    EXPECT_GE(StoredTotal(), accepted * 5);
    EXPECT_LE(StoredTotal(), (accepted + 4) * 5);
    // The kept counts were committed with their uploads: each player's is what its stored
    // uploads hold.
    const auto stats = Stats();
    std::int64_t listed = 0;
    for (const auto& [player, count] : AllPlayers()) {
        const auto rows = static_cast<std::int64_t>(Snapshots(player)["snapshots"].size());
        EXPECT_EQ(rows, count) << player;
        listed += rows;
    }
    EXPECT_EQ(listed, stats["total"].get<std::int64_t>());
    // So was the count of accepted uploads: every answered one, and at most the one in flight
    // of each device besides.
    auto client = Client();
    const std::int64_t counted = DashboardTotal(client, "total-uploads-accepted");
    EXPECT_GE(counted, accepted);
    EXPECT_LE(counted, accepted + 4);
    EXPECT_EQ(DashboardTotal(client, "total-uploads-refused"), 0);
}

TEST_F(ServerTest, KeyAndIvFromTheCommandLineReplaceTheBuildValues) {
    const Platform::DesBlock key{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const Platform::DesBlock iv{0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    StartServer({"--key", "0123456789ABCDEF", "--iv", "fedcba9876543210"});
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2), key, iv))->status, 200);
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(2), 1, 2)))->status, 400);
    EXPECT_EQ(StoredTotal(), 2);
    StopServer(SIGTERM);
    const std::string log = server->Log();
    for (const char* secret : {"0123456789", "89ABCDEF", "89abcdef", "fedcba98", "76543210"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ServerTest, TheBuildKeyIsNeverLogged) {
    StartServer({"--access-log", "-"});  // every line the server can write, per-request ones too
    PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2)));
    Bytes cut = Encrypt(PlainUpload(PlayerId(2), 1, 2));
    cut.resize(cut.size() - 5);
    PostUpload(cut);
    StopServer(SIGTERM);
    const std::string log = server->Log();
    EXPECT_NE(log.find("upload 200"), std::string::npos) << log;
    for (const char* secret : {"4f7276616e65214b", "4F7276616E65214B", "Orvane!K", "506c756d64726f70", "Plumdrop"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

struct BadCommand {
    const char* name;
    std::vector<std::pair<std::string, std::string>> flags;  // replace or add to the valid ones
    std::string reasonPart;
    const char* hidden = nullptr;  // a text the error must not repeat
};

TEST_F(ServerTest, BadCommandLinesFailWithOneLine) {
    std::ofstream(folder.path() / "broken.dat", std::ios::binary) << "not a control file";
    std::ofstream(folder.path() / "keys.json") << R"({"timestamp_ticks": 5, "keys": []})";
    const std::vector<BadCommand> cases = {
        {"short key", {{"--key", "0123"}}, "--key must be exactly 16 hex digits"},
        {"non-hex iv", {{"--iv", "0123456789abcdeg"}}, "--iv must be exactly 16 hex digits"},
        {"bad listen address", {{"--listen", "localhost"}}, "--listen"},
        {"bad port", {{"--listen", "127.0.0.1:99999"}}, "--listen"},
        {"broken control file", {{"--control", (folder.path() / "broken.dat").string()}}, "control-parameters file"},
        {"broken keys file", {{"--keys", (folder.path() / "broken.dat").string()}}, "keys-indices file"},
        {"missing keys file", {{"--keys", (folder.path() / "absent.dat").string()}}, "cannot read"},
        {"unknown flag", {{"--verbose", ""}}, "verbose"},
        {"a word for --listen", {{"--port", "8080"}}, "unknown flag --port (did you mean --listen?)"},
        {"mistyped flag", {{"--contrl", "x.dat"}}, "unknown flag --contrl (did you mean --control?)"},
        {"two mistyped flags",
         {{"--listn", ""}, {"--max-uplod-bytes", ""}},
         "unknown flags: --listn (did you mean --listen?), --max-uplod-bytes (did you mean --max-upload-bytes?)"},
        // The two control files swapped: each is named by its flag and told by what it holds.
        {"keys file as --control",
         {{"--control", keysFile.string()}},
         "--control " + keysFile.string() + " is not a usable control-parameters file: holds a keys-indices file"},
        {"control file as --keys",
         {{"--keys", controlFile.string()}},
         "--keys " + controlFile.string() + " is not a usable keys-indices file: holds a control-parameters file"},
        {"keys JSON as --control",
         {{"--control", (folder.path() / "keys.json").string()}},
         "holds the JSON form of a keys-indices file"},
        // A stray value or a mistyped flag may carry the key; the error names no value.
        {"key split in two", {{"--key", "01234567"}, {"89abcdef", ""}}, "not repeated", "89abcdef"},
        {"mistyped key flag", {{"--kye=0123456789abcdef", ""}}, "--kye", "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> flags = {{"--data", dataDir.string()},
                                                                  {"--control", controlFile.string()},
                                                                  {"--keys", keysFile.string()}};
        for (const auto& flag : c.flags) {
            auto same = std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.first == flag.first; });
            if (same != flags.end())
                same->second = flag.second;
            else
                flags.push_back(flag);
        }
        std::vector<std::string> args;
        for (const auto& [name, value] : flags) {
            args.push_back(name);
            if (!value.empty()) args.push_back(value);
        }
        auto result = RunProgram(OrvaneServerBinary(), args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.reasonPart), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.find("0123456789abcdeg"), std::string::npos);
        if (c.hidden) {
            EXPECT_EQ(result.err.find(c.hidden), std::string::npos) << result.err;
        }
    }
    // Everything missing is named at once, with what was not understood.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } incomplete[] = {
        {{}, "orvane-server: --control, --keys and --data or --store are required (see --help)\n"},
        {{"--port", "8080"},
         "orvane-server: unknown flag --port (did you mean --listen?); 1 unexpected value(s), not repeated here; "
         "--control, --keys and --data or --store are required (see --help)\n"},
        {{"--data", dataDir.string(), "--keys", keysFile.string()},
         "orvane-server: --control is required (see --help)\n"},
    };
    for (const auto& c : incomplete) {
        auto result = RunProgram(OrvaneServerBinary(), c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.says);
    }
    auto missing = RunProgram(OrvaneServerBinary(), {"--control", controlFile.string()});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("--keys"), std::string::npos) << missing.err;
    auto noStore = RunProgram(OrvaneServerBinary(), {"--control", controlFile.string(), "--keys", keysFile.string()});
    EXPECT_NE(noStore.exitCode, 0);
    EXPECT_NE(noStore.err.find("--data or --store is required"), std::string::npos) << noStore.err;
}

TEST_F(ServerTest, HelpNamesEveryFlag) {
    auto result = RunProgram(OrvaneServerBinary(), {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* flag : {"--listen", "--data", "--store", "--store-connections", "--control", "--keys", "--key",
                             "--iv", "--max-upload-bytes"}) {
        EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
    }
}

}  // namespace
}  // namespace Orvane::Testing
