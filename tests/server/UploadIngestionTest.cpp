// Uploads against the real server: stored once by (player id, sequence number), re-uploads add
// only what is new, bad input is refused with its status and stores nothing, and the server
// keeps serving afterwards.
#include <thread>

#include "RawConnection.h"
#include "UploadFixture.h"
#include "server/store/UploadTally.h"

namespace Orvane::Testing {
namespace {

// These tests drive a running server over HTTP and check both its reply and what its read
// endpoints report afterwards. PlainUpload makes the records, Encrypt turns them into a device
// file, and PostUpload sends that file as a form, while PostRaw sends a content type and body put
// together by hand. The server has to be started before the first request. The EachStoreTest cases
// repeat for each store parameter; the ServerTest ones are not parameterised.
TEST_P(EachStoreTest, UploadIsStoredAndListedInSequenceOrder) {
    StartServer();
    // The numbers after the player are the first sequence number and the record count: 5 and 3
    // give records 5, 6 and 7.
    auto res = PostUpload(Encrypt(PlainUpload(PlayerId(1), 5, 3)), PlayerId(1));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "stored 3 new of 3 snapshots\n");

    auto listed = Snapshots(PlayerId(1));
    EXPECT_EQ(listed["player"], PlayerId(1));
    ASSERT_EQ(listed["snapshots"].size(), 3u);
    auto first = listed["snapshots"][0];
    EXPECT_EQ(first["seq"], 5);
    EXPECT_EQ(first["event_id"], 58);
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["platform"], 2);
    // The same instant twice: time_ms is an offset from 2018-11-20T00:00:00.000, so 1000 reads as
    // one second past midnight in the next check.
    EXPECT_EQ(first["time_ms"], 1000);
    EXPECT_EQ(first["time"], "2018-11-20T00:00:01.000");
    EXPECT_EQ(first["keys"], nlohmann::json::parse(R"([{"id":7,"type":"Bool","value":true},
                                                       {"id":12,"type":"Integer","value":50}])"));
    EXPECT_EQ(listed["snapshots"][1]["seq"], 6);
    // Key 12 holds 50 in the first record and 70 in the third, so a record listed twice or out of
    // place would show here.
    EXPECT_EQ(listed["snapshots"][2]["keys"][1]["value"], 70);

    EXPECT_EQ(Stats(), nlohmann::json::parse(R"({"total": 3, "per_event": {"58": 3}})"));
    EXPECT_EQ(Players(),
              nlohmann::json::parse(R"({"players": [{"player": ")" + PlayerId(1) + R"(", "snapshots": 3}]})"));
}

TEST_P(EachStoreTest, SameUploadAgainStoresNothingNewAndGrownUploadOnlyTheNewRecords) {
    StartServer();
    // Encrypted once, so the second post repeats the first byte for byte.
    const Bytes first = Encrypt(PlainUpload(PlayerId(1), 1, 4));
    ASSERT_EQ(PostUpload(first)->status, 200);

    auto again = PostUpload(first);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "stored 0 new of 4 snapshots\n");
    EXPECT_EQ(StoredTotal(), 4);

    // Starts at 1 again with six records: 1 to 4 are already stored, 5 and 6 are new, hence "2 new
    // of 6".
    auto grown = PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 6)));
    EXPECT_EQ(grown->status, 200);
    EXPECT_EQ(grown->body, "stored 2 new of 6 snapshots\n");
    auto listed = Snapshots(PlayerId(1))["snapshots"];
    ASSERT_EQ(listed.size(), 6u);
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i]["seq"], i + 1);
}

TEST_P(EachStoreTest, SequenceNumbersAreCountedPerPlayer) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2)))->status, 200);
    // Both players use sequence numbers 1 and 2. Keyed by number alone, the store would end with 3
    // records instead of 5.
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(2), 1, 3)))->status, 200);
    EXPECT_EQ(Stats()["total"], 5);
    const auto players = Players()["players"];
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0], nlohmann::json({{"player", PlayerId(1)}, {"snapshots", 2}}));
    EXPECT_EQ(players[1], nlohmann::json({{"player", PlayerId(2)}, {"snapshots", 3}}));
}

TEST_P(EachStoreTest, ConcurrentReUploadsOfOneFileStoreEachRecordOnce) {
    StartServer();
    const Bytes file = Encrypt(PlainUpload(PlayerId(3), 1, 50));
    std::vector<std::thread> devices;
    // Atomic because eight threads add to it without a lock.
    std::atomic<int> accepted{0};
    for (int i = 0; i < 8; ++i) {
        devices.emplace_back([&] {
            auto res = PostUpload(file);
            // A request that got no response is tested for before its status is read; it then
            // shows as a count below 8.
            if (res && res->status == 200) ++accepted;
        });
    }
    // The threads hold references to this test's locals, and destroying an unjoined std::thread
    // ends the process, so all are joined before anything is checked.
    for (auto& device : devices) device.join();
    EXPECT_EQ(accepted, 8);
    // 400 records were sent, 50 of them distinct.
    EXPECT_EQ(StoredTotal(), 50);
}

TEST_F(ServerTest, TheFileNameIsOnlyALabel) {
    StartServer();
    auto res = PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 1)), "../../escaped.dat");
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escaped.dat"));
    // Where the posted name would lead if it were resolved against the data folder: two levels up.
    EXPECT_FALSE(std::filesystem::exists(dataDir.parent_path().parent_path() / "escaped.dat"));
    // The data folder holds the store's files (and an older server's upload counts), nothing named by the upload.
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test and names
        // with something appended pass too.
        EXPECT_TRUE(name.rfind("snapshots-", 0) == 0 || name.rfind(Server::UploadTally::kCarriedFileName, 0) == 0)
            << entry.path();
    }
}

// A header and one good record followed by a cut-off record.
Bytes TruncatedRecordUpload() {
    Bytes plain = PlainUpload(PlayerId(9), 1, 2);
    // Cut before encryption, so the file still decrypts and the refusal comes from reading the
    // records. The intact first record must not be stored either.
    plain.resize(plain.size() - 3);
    return Encrypt(plain);
}

Bytes OtherKeyUpload() {
    // Keeps the configured IV, so the key alone is wrong.
    return Encrypt(PlainUpload(PlayerId(9), 1, 2), {1, 2, 3, 4, 5, 6, 7, 8}, Services::Config().analyticsIv);
}

Bytes CutCiphertextUpload() {
    Bytes file = Encrypt(PlainUpload(PlayerId(9), 1, 2));
    // Cut after encryption, so the failure is in decrypting, not in reading records as with
    // TruncatedRecordUpload.
    file.resize(file.size() - 5);
    return file;
}

struct BadUpload {
    const char* name;
    // A function, so that each body is built only when its case runs. The lambdas below capture
    // the test's locals by reference and must not outlive them.
    std::function<std::pair<std::string, std::string>()> contentTypeAndBody;
    int status;
    const char* reasonPart;
};

std::pair<std::string, std::string> Form(const Bytes& file) {
    auto form = DeviceForm(file);
    return {form.contentType, form.body};
}

TEST_P(EachStoreTest, BadUploadsAreRefusedWithTheirStatusAndStoreNothing) {
    const std::string boundary = "b0und4ry";
    const std::string partHead = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; filename=\"f\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n";
    const std::string good = AsText(Encrypt(PlainUpload(PlayerId(9), 1, 2)));
    const std::string multipart = "multipart/form-data; boundary=" + boundary;
    // The last case's file is 1024 * 1024 + 1 = 1048577 bytes, one more than the limit its reason
    // names.
    const std::vector<BadUpload> cases = {
        {"not multipart",
         [&] {
             return std::pair{std::string("application/octet-stream"), good};
         },
         400, "not multipart/form-data"},
        {"no parts",
         [&] {
             return std::pair{multipart, "--" + boundary + "--\r\n"};
         },
         400, "exactly one part"},
        {"two parts",
         [&] {
             // Each part would be acceptable alone, so only their number can cause the refusal.
             return std::pair{multipart, partHead + good + "\r\n" + partHead + good + "\r\n--" + boundary + "--\r\n"};
         },
         400, "exactly one part"},
        {"no closing boundary",
         [&] {
             return std::pair{multipart, partHead + good};
         },
         400, "closing boundary"},
        {"wrong key", [&] { return Form(OtherKeyUpload()); }, 400, "does not decrypt"},
        {"cut ciphertext", [&] { return Form(CutCiphertextUpload()); }, 400, "does not decrypt"},
        {"truncated record", [&] { return Form(TruncatedRecordUpload()); }, 400, "malformed"},
        {"empty file", [&] { return Form({}); }, 400, "does not decrypt"},
        {"over the size limit", [&] { return Form(Bytes(1024 * 1024 + 1, 0x5a)); }, 413, "larger than 1048576"},
    };
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [contentType, body] = c.contentTypeAndBody();
        auto res = PostRaw(kUploadPath, contentType, body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_NE(res->body.find(c.reasonPart), std::string::npos) << res->body;
        // The reason is a single line, ended by its one newline.
        EXPECT_EQ(std::count(res->body.begin(), res->body.end(), '\n'), 1) << res->body;
        // Checked after every case on the one server, so a record that slipped in is reported
        // under the case that let it in.
        EXPECT_EQ(StoredTotal(), 0);
    }
}

TEST_P(EachStoreTest, UploadToAnotherTypeOrGameIsRefused) {
    StartServer();
    // The form itself is good, which leaves the query string as the only ground for refusal.
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 1)));
    for (const char* path : {"/api/advanced_analytics/upload.v2.php?type=Other&game=velto_run",
                             "/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=other",
                             "/api/advanced_analytics/upload.v2.php"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(PostRaw(path, form.contentType, form.body)->status, 400);
    }
    EXPECT_EQ(StoredTotal(), 0);
}

TEST_F(ServerTest, SizeLimitFollowsItsFlag) {
    StartServer({"--max-upload-bytes", "2000"});
    auto small = PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 10)));
    EXPECT_EQ(small->status, 200);
    auto large = PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 200)));
    EXPECT_EQ(large->status, 413);
    // The large upload also carried records 11 to 200; a total of 10 shows that none of them were
    // kept.
    EXPECT_EQ(StoredTotal(), 10);
}

// A body sent in chunks carries no length, so it is found over the limit only while it is read;
// what is left of it must not be taken for further requests on the connection.
TEST_F(ServerTest, ChunkedBodyOverTheLimitIsAnsweredOnceAndTheConnectionClosed) {
    StartServer({"--max-upload-bytes", "2000"});
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 200)));
    // Makes sure the body is over twice the limit, so plenty of it remains when the limit is
    // passed.
    ASSERT_GT(form.body.size(), 4000u);
    // The tail of the body reads like a request of its own.
    const std::string smuggled = std::string("GET /api/stats HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string body = form.body + "\r\n" + smuggled;
    std::string chunks;
    for (std::size_t at = 0; at < body.size(); at += 1000) {
        const std::string piece = body.substr(at, 1000);
        char size[16];
        // A chunk opens with its size in hexadecimal: a full piece of 1000 bytes is announced as
        // 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunks += size + piece + "\r\n";
    }
    // The zero-sized chunk ends the body, so the request as a whole is well formed.
    chunks += "0\r\n\r\n";
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    connection.Send(std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                    form.contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
    const std::string answer = connection.ReadAll();

    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    // The search starts at 1 to skip the status line at 0. A second one would mean the GET in the
    // tail had been answered as a request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    EXPECT_EQ(StoredTotal(), 0);
}

TEST_F(ServerTest, KeepsServingAfterAHundredBadRequests) {
    StartServer();
    const Bytes cut = CutCiphertextUpload();
    for (int i = 0; i < 100; ++i) {
        // Odd rounds send a file that does not decrypt, even ones a body that is no form, so both
        // kinds of refusal occur 50 times.
        auto res = i % 2 ? PostUpload(cut) : PostRaw(kUploadPath, "text/plain", "hello");
        ASSERT_TRUE(res) << "request " << i;
        ASSERT_EQ(res->status, 400) << "request " << i;
    }
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2)))->status, 200);
    EXPECT_EQ(StoredTotal(), 2);
}

}  // namespace
}  // namespace Orvane::Testing
