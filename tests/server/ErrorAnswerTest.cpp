// Every failure reaches the client as the status of its kind, and the log says why: bad input
// 400, a full disk 507, a disk that fails to write 500, a damaged store file 500 (a database that
// does not answer, 503, is PostgresServerTest's). The server runs in this process on a real
// SQLite store whose disk fails on demand; requests go to its router.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "FailingDisk.h"
#include "UploadFixture.h"
#include "orvane/platform/sqlite/SqliteError.h"
#include "server/AnalyticsServer.h"
#include "server/http/ErrorStatus.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"

namespace Orvane::Testing {
namespace {

using Platform::ErrorKind;

// Kind alone does not settle the status. The three IoError rows share a kind and differ in errno:
// ENOSPC and EDQUOT give 507, EIO gives 500. The SystemError rows pass only an errno, and ENOENT
// there must end at 404 just as NotFoundError does. An error made without a kind falls to 500.
TEST(ErrorStatusTest, EachKindIsAnsweredWithItsStatus) {
    struct Case {
        Platform::Error error;
        int status;
    };
    const Case cases[] = {
        {Platform::InvalidError("bad"), 400},
        {Platform::NotFoundError("none"), 404},
        {Platform::UnavailableError("gone"), 503},
        {Platform::IoError("full", ENOSPC), 507},
        {Platform::IoError("over quota", EDQUOT), 507},
        {Platform::IoError("bad sector", EIO), 500},
        {Platform::CorruptError("damaged"), 500},
        {Platform::InternalError("fault"), 500},
        {Platform::MakeError("of no stated kind"), 500},
        {Platform::MakeError("about bytes", 12), 500},
        {Platform::SystemError("writing", ENOSPC), 507},
        {Platform::SystemError("opening", ENOENT), 404},
    };
    for (const Case& c : cases) EXPECT_EQ(Server::StatusFor(c.error), c.status) << c.error.message;
}

// Wrapping an error may only add to its message. Since 507 and 500 are told apart by errno within
// the Io kind, a wrapper that dropped osError would turn a full disk into a plain server error.
TEST(ErrorStatusTest, ContextKeepsTheKindTheErrnoAndTheOffset) {
    Platform::Error inner = Platform::SystemError("cannot write a.dat", ENOSPC);
    inner.offset = 7;
    const Platform::Error outer = inner.Within("storing the upload failed");
    // The expected text has three parts: the context, the inner message and the system's wording
    // for ENOSPC. The last comes from strerror because it differs between platforms.
    EXPECT_EQ(outer.message, "storing the upload failed: cannot write a.dat: " + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(outer.kind, ErrorKind::Io);
    EXPECT_EQ(outer.osError, ENOSPC);
    EXPECT_EQ(outer.offset, 7u);
}

// SQLITE_FULL is the one code here that must gain an errno, ENOSPC, which is what later makes it a
// 507. The extended codes must fall in with their primary code: SQLITE_IOERR_FSYNC is 1034, whose
// low byte is 10, SQLITE_IOERR.
TEST(SqliteErrorTest, ResultCodesHaveTheirKinds) {
    struct Case {
        int rc;
        ErrorKind kind;
        int osError;
    };
    const Case cases[] = {
        {SQLITE_FULL, ErrorKind::Io, ENOSPC},
        {SQLITE_IOERR, ErrorKind::Io, 0},
        {SQLITE_IOERR_FSYNC, ErrorKind::Io, 0},
        {SQLITE_CANTOPEN, ErrorKind::Io, 0},
        {SQLITE_CORRUPT, ErrorKind::Corrupt, 0},
        {SQLITE_NOTADB, ErrorKind::Corrupt, 0},
        {SQLITE_BUSY, ErrorKind::Internal, 0},
        {SQLITE_CONSTRAINT, ErrorKind::Internal, 0},
        {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::Internal, 0},
    };
    for (const Case& c : cases) {
        // With no connection to ask for a message, the text can come only from the result code, so
        // sqlite3_errstr gives the expected wording.
        const Platform::Error error = Platform::SqliteError(nullptr, c.rc, "shard-0.sqlite");
        EXPECT_EQ(error.kind, c.kind) << sqlite3_errstr(c.rc);
        EXPECT_EQ(error.osError, c.osError) << sqlite3_errstr(c.rc);
        EXPECT_EQ(error.message, std::string("shard-0.sqlite: ") + sqlite3_errstr(c.rc));
    }
}

// Holds one server and what it works on. The server is given the files, the store and a pointer to
// the dashboard, so it is declared after them and destroyed before them. SetUp opens the store but
// starts no server: a test calls StartServer with the folder it wants before it sends anything.
class ErrorAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the store is opened below. SQLite ties a connection to its file system
        // at opening, so the store's writes would otherwise bypass the failures.
        FailingDisk::Install();
        auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
        ASSERT_TRUE(files) << files.error().Describe();
        files_.emplace(std::move(*files));
        auto store = Server::SqliteSnapshotStore::Open(folder.path());
        ASSERT_TRUE(store) << store.error().Describe();
        store_ = std::move(*store);
    }

    // The server, its dashboard on the files of `dashboardFolder`.
    void StartServer(const std::filesystem::path& dashboardFolder) {
        // The dashboard reads a folder of its own choice, so a test can damage what it reads while
        // uploads go to a sound store. Call this once per test, as the running server keeps a
        // pointer to this object.
        dashboard_.emplace(dashboardFolder);
        Server::ServerOptions options;
        options.log = [this](const std::string& line) { log_ += line + "\n"; };
        options.dashboard = &*dashboard_;
        server_ = std::make_unique<Server::AnalyticsServer>(*files_, *store_, std::move(options));
    }

    // No socket is involved, so the address fields a connection would supply are filled in by
    // hand.
    Server::HttpResponse Send(Server::HttpRequest request) const {
        request.remoteAddress = "127.0.0.1";
        request.remoteIsLoopback = true;
        return server_->Router().Handle(request);
    }

    Server::HttpResponse Upload(const std::string& contentType, const std::string& body) const {
        Server::HttpRequest request;
        request.method = "POST";
        request.path = "/api/advanced_analytics/upload.v2.php";
        request.query = {{"type", "PlayerAnalytics"}, {"game", "velto_run"}};
        request.headers = {{"content-type", contentType}};
        request.body = body;
        return Send(request);
    }

    // Sequences start at 1 for the same player each time, so uploads of different counts overlap:
    // after UploadOf(3), UploadOf(5) brings only 4 and 5 as new.
    Server::HttpResponse UploadOf(std::int32_t count) const {
        auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, count)));
        return Upload(form.contentType, form.body);
    }

    Server::HttpResponse Get(const std::string& path) const {
        Server::HttpRequest request;
        request.method = "GET";
        request.path = path;
        return Send(request);
    }

    TempFolder folder;
    TempFolder damaged;
    std::optional<Server::ServedFiles> files_;
    std::unique_ptr<Server::SqliteSnapshotStore> store_;
    std::optional<Server::SqliteDashboardSource> dashboard_;
    std::unique_ptr<Server::AnalyticsServer> server_;
    std::string log_;
};

// Runs each failure through the one server in turn, so a case also shows that the failure before
// it did not leave the server stuck.
TEST_F(ErrorAnswerTest, EachFailureIsAnsweredWithItsKindsStatusAndItsReasonLogged) {
    // Files of the split that hold no database, for the dashboard's reads.
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        // 8192 bytes of 'x' lack the header SQLite looks for, which gives "file is not a database"
        // rather than a missing file. The temporary stream is closed at the end of the statement,
        // so the bytes are written before the server starts.
        std::ofstream(damaged.path() / Server::SqliteSnapshotStore::ShardFileName(i)) << std::string(8192, 'x');
    }
    StartServer(damaged.path());
    struct Case {
        const char* what;
        std::function<Server::HttpResponse()> request;
        // Empty for a case that needs a working disk.
        std::optional<FailingDisk::Failure> disk;
        int status;
        std::vector<std::string> logged;  // the log holds each of these
    };
    const Case cases[] = {
        {"bad input",
         [&] { return Upload("text/plain", "not a form"); },
         std::nullopt,
         400,
         {"upload 400: the body is not a valid multipart/form-data body"}},
        {"full disk",
         [&] { return UploadOf(3); },
         FailingDisk::Failure::Full,
         507,
         {"upload 507: storing the upload failed: database or disk is full"}},
        {"failing disk",
         [&] { return UploadOf(3); },
         FailingDisk::Failure::Broken,
         500,
         {"upload 500: storing the upload failed: disk I/O error"}},
        {"damaged store file",
         [&] { return Get("/"); },
         std::nullopt,
         500,
         {"dashboard 500: ", "file is not a database"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a reason logged by an earlier case could satisfy the check of a later one.
        log_.clear();
        // Lives for one pass of the loop, so the disk works again before the next case and after
        // the last.
        std::optional<FailingDisk> disk;
        if (c.disk) disk.emplace(*c.disk);
        const Server::HttpResponse answer = c.request();
        EXPECT_EQ(answer.status, c.status) << answer.body;
        for (const std::string& part : c.logged) EXPECT_NE(log_.find(part), std::string::npos) << log_;
    }
    // Nothing of the refused uploads was kept, and the disk's return lets the same upload in.
    EXPECT_EQ(store_->ReadStats()->total, 0);
    // The same three snapshots that were refused twice above. A total of 3 shows that the store
    // took them all as new and that its connection recovered from the failed writes.
    const Server::HttpResponse again = UploadOf(3);
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(store_->ReadStats()->total, 3);
}

TEST_F(ErrorAnswerTest, ReadsOfAStoreWhoseDiskIsFullStillAnswer) {
    // Here the dashboard reads the store's own folder, so the page is built from the rows uploaded
    // below.
    StartServer(folder.path());
    ASSERT_EQ(UploadOf(3).status, 200);
    // Stays to the end of the test, so all three reads below run while writes are refused.
    FailingDisk full(FailingDisk::Failure::Full);
    // Two of the five snapshots are new, so the store has rows to write and meets the full disk.
    EXPECT_EQ(UploadOf(5).status, 507);
    EXPECT_EQ(Get("/api/stats").status, 200);
    EXPECT_EQ(Get("/api/snapshots").status, 400);  // no player: the reader's fault, not the disk's
    EXPECT_EQ(Get("/").status, 200);
}

}  // namespace
}  // namespace Orvane::Testing
