/*
 * Builds small control, keys and upload files from their byte layouts, wraps an encrypted upload
 * in a multipart form, and runs a server process on them. An upload passes through PlainUpload,
 * Encrypt and DeviceForm before it is posted. SetUp writes the two files and, for PostgreSQL,
 * brings up a cluster; a test must then call StartServer before it sends a request, since Client()
 * takes the port from the server object. StartServer also sets readToken, which Client() adds to
 * the requests of the other helpers.
 */
#include "UploadFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "orvane/platform/common/ByteWriter.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {
namespace {

// Appends the sum of the bytes modulo 256, so it has to run last: a byte added afterwards is not
// covered. For 0xFF and 0x02 the sum wraps to 0x01.
void AppendChecksum(Bytes& bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(sum);
}

// The length counts UTF-16 code units, not bytes: u"Won" is a 3 and then three 16-bit units, and
// an empty text is the 0 alone.
void WriteText(Platform::ByteWriter& out, const std::u16string& text) {
    out.WriteI32(static_cast<std::int32_t>(text.size()));
    for (char16_t unit : text) out.WriteU16(unit);
}

void WriteKey(Platform::ByteWriter& out, std::int32_t id, std::int32_t valueType, const std::u16string& name) {
    out.WriteI32(id);
    out.WriteU8(0);                                   // not an automatic key
    for (int i = 0; i < 4; ++i) WriteText(out, u"");  // scene, object, component, property
    out.WriteI32(valueType);
    out.WriteI32(58);
    WriteText(out, name);
}

}  // namespace

Bytes ControlFileBytes() {
    return {0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45};
}

Bytes KeysFileBytes() {
    Platform::ByteWriter out;
    out.WriteI64(636782112000000000);  // 2018-11-20
    // Has to equal the number of WriteKey calls that follow.
    out.WriteI32(2);
    WriteKey(out, 7, 1, u"Won");
    WriteKey(out, 12, 5, u"Coins");
    Bytes bytes = out.Take();
    AppendChecksum(bytes);
    return bytes;
}

// 24 fixed characters and 12 hex digits make 36, and the buffer has one more for the terminating
// zero. PlayerId(255) ends in "0000000000ff".
std::string PlayerId(int n) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", static_cast<unsigned>(n));
    return id;
}

// The length is 23 bytes whatever the arguments, so a test can work out where a record starts.
Bytes SnapshotRecordBytes(std::int32_t seq, std::int32_t coins) {
    Platform::ByteWriter out;
    out.WriteI32(seq);
    out.WriteU8(1);    // record version
    out.WriteU16(58);  // event id
    out.WriteU8(2);    // platform
    // 41 bits of time (1000 ms), 8 bits of key count (2), then key 7 Bool true from bit 49.
    for (std::uint8_t b : {0xE8, 0x03, 0x00, 0x00, 0x00, 0x04, 0x0E, 0x00, 0x02}) out.WriteU8(b);
    out.WriteI16(12);  // second key, byte-aligned: index 12, Integer
    out.WriteI32(coins);
    return out.Take();
}

// The header is 1 + 36 * 2 = 73 bytes: a shorter id is padded with zero units, a longer one is
// cut. Each byte of the id becomes one unit, so only ASCII ids come out as written. With first 1
// and count 3 the records are seq 1, 2, 3 with coins 10, 20, 30, 142 bytes in all; count 0 leaves
// the header alone.
Bytes PlainUpload(const std::string& playerId, std::int32_t first, std::int32_t count) {
    Platform::ByteWriter out;
    out.WriteU8(2);
    for (std::size_t i = 0; i < 36; ++i)
        out.WriteU16(i < playerId.size() ? static_cast<unsigned char>(playerId[i]) : 0);
    for (std::int32_t seq = first; seq < first + count; ++seq) out.WriteBytes(SnapshotRecordBytes(seq, seq * 10));
    return out.Take();
}

// A failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value;
// the caller then goes on with empty bytes.
Bytes Encrypt(const Bytes& plain, const Platform::DesBlock& key, const Platform::DesBlock& iv) {
    auto encrypted = Platform::DesCbc::Encrypt(plain, key, iv);
    EXPECT_TRUE(encrypted.ok()) << (encrypted.ok() ? "" : encrypted.error().Describe());
    return encrypted.ok() ? *encrypted : Bytes{};
}

MultipartBody DeviceForm(const Bytes& file, const std::string& fileName) {
    const std::string boundary = "------------------------d7a1c0ffee5e7ab1e";
    std::string body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; filename=\"" + fileName + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += AsText(file);
    // This line break belongs to the closing delimiter, not to the file, so the file's bytes
    // arrive without an extra ending.
    body += "\r\n--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, body};
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void ServerTest::SetUp() {
    dataDir = folder.path() / "data";
    controlFile = folder.path() / "control.dat";
    keysFile = folder.path() / "keys.dat";
    WriteBytes(controlFile, ControlFileBytes());
    WriteBytes(keysFile, KeysFileBytes());
    if (storeKind == StoreKind::Postgres) {
        cluster = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster->Ok()) << cluster->Failure();
    }
}

// Ends the server while the folder and the cluster it works on still exist; those go later, with
// the fixture's members.
void ServerTest::TearDown() { server.reset(); }

INSTANTIATE_TEST_SUITE_P(Stores, EachStoreTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                             return info.param == StoreKind::Sqlite ? "SQLite" : "PostgreSQL";
                         });

// On PostgreSQL the store flag goes before the test's own flags and the token flag after them. A
// test that passes its own --read-token-file leaves readToken empty, so Client() sends no token
// and the test must add it.
void ServerTest::StartServer(const std::vector<std::string>& extra) {
    OrvaneServerOptions options{dataDir, controlFile, keysFile, extra, folder.path() / "server.log"};
    readToken.clear();
    if (storeKind == StoreKind::Postgres) {
        options.dataFolder.clear();
        options.extraArgs.insert(options.extraArgs.begin(), {"--store", cluster->Uri()});
        // A server on a shared database reads only with a token; the fixture's client sends it.
        if (std::find(extra.begin(), extra.end(), "--read-token-file") == extra.end()) {
            readToken = "fixture-read-token-for-postgres";
            // The temporary stream is closed at the end of this statement, so the token is in the
            // file before the server starts.
            std::ofstream(folder.path() / "fixture-read-token") << readToken << "\n";
            options.extraArgs.insert(options.extraArgs.end(),
                                     {"--read-token-file", (folder.path() / "fixture-read-token").string()});
        }
    }
    server = std::make_unique<OrvaneServerProcess>(options);
    ASSERT_TRUE(server->Start()) << server->StartFailure();
}

int ServerTest::StopServer(int signal) { return server->Signal(signal); }

std::int64_t DashboardTotal(httplib::Client& client, const std::string& id) {
    auto page = client.Get("/");
    if (!page || page->status != 200) return -1;
    const std::string cell = "id=\"" + id + "\">";
    const std::size_t at = page->body.find(cell);
    if (at == std::string::npos) return -1;
    // 20 characters hold any 64-bit number with its sign, and stoll stops at the first character
    // that is no digit: "42</td>" gives 42.
    return std::stoll(page->body.substr(at + cell.size(), 20));
}

httplib::Client ServerTest::Client() const {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(30, 0);
    if (!readToken.empty()) client.set_bearer_token_auth(readToken);
    return client;
}

httplib::Result ServerTest::PostUpload(const Bytes& file, const std::string& fileName) const {
    auto form = DeviceForm(file, fileName);
    return PostRaw(kUploadPath, form.contentType, form.body);
}

httplib::Result ServerTest::PostRaw(const std::string& path, const std::string& contentType,
                                    const std::string& body) const {
    return Client().Post(path.c_str(), body, contentType.c_str());
}

// Parsing does not throw: a body that is not JSON gives a discarded value, and no answer gives
// null. Either way the test goes on after the recorded failure.
nlohmann::json ServerTest::Stats() const {
    auto res = Client().Get("/api/stats");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

nlohmann::json ServerTest::Players(const std::string& query) const {
    auto res = Client().Get(("/api/players" + (query.empty() ? "" : "?" + query)).c_str());
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

// Follows "next" from page to page, passing it back as "after", until a page has none. A failed
// answer holds no "players" and ends the walk too, with what was gathered so far.
std::map<std::string, std::int64_t> ServerTest::AllPlayers() const {
    std::map<std::string, std::int64_t> players;
    for (std::string after;;) {
        const nlohmann::json page = Players(after.empty() ? "" : "after=" + after);
        if (!page.contains("players")) break;
        for (const auto& entry : page["players"]) players[entry["player"]] = entry["snapshots"].get<std::int64_t>();
        if (!page.contains("next")) break;
        after = page["next"].get<std::string>();
    }
    return players;
}

// The id goes into the query unescaped, so it must hold only characters that are plain in a URL,
// as those of PlayerId() are.
nlohmann::json ServerTest::Snapshots(const std::string& playerId) const {
    auto res = Client().Get(("/api/snapshots?player=" + playerId).c_str());
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

}  // namespace Orvane::Testing
